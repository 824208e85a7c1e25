#pragma once

// Driving the Qt window's modal windows as a user does: waiting for one to
// open, filling in the file dialog, reading the error box; and dropping a
// file on a window.
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <string>

namespace ase2heat::testing {

// Once a modal widget of type T is up, hands it to action; gives up after
// a few seconds so a missing dialog fails the test instead of hanging it.
template <typename T>
void WhenModal(std::function<void(T*)> action, int attempts = 500) {
    QTimer::singleShot(10, [action, attempts] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            widget != nullptr && widget->isVisible()) {
            action(widget);
        } else if (attempts > 0) {
            WhenModal<T>(action, attempts - 1);
        } else {
            QFAIL("the expected modal window never opened");
        }
    });
}

// Types name into the file dialog and presses Enter, as a user would.
inline void ChooseInDialog(const std::string& path) {
    WhenModal<QFileDialog>([name = QString::fromStdString(path)](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit != nullptr);
        // Typing happens with the name field focused; the dialog relies on
        // that to drop the previous selection.
        QApplication::setActiveWindow(dialog);
        edit->setFocus();
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

inline void CancelDialog() {
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
}

struct Report {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
};

// Reads the error box that the command opens and closes it with OK.
inline void ReadErrorBox(Report& report) {
    WhenModal<QMessageBox>([&report](QMessageBox* box) {
        report = {box->windowTitle(), box->text(), box->icon(), true};
        box->button(QMessageBox::Ok)->click();
    });
}

// A file dropped on target, as a file manager drops it.
inline void DropFile(QWidget& target, const QString& path) {
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

}  // namespace ase2heat::testing
