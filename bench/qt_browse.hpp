#pragma once

// Browse in the Qt window as a user does it, for the timing programs: a
// click on the button, the open dialog answered with path as soon as it is
// up.
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QtTest>

#include "file_dialog.hpp"
#include "tform1.hpp"

inline void BrowseFile(TForm1& form, const QString& path) {
    QTimer::singleShot(0, [&form, path] {
        form.OpenDialog1->selectFile(path);
        static_cast<QDialog*>(form.OpenDialog1)->accept();
    });
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
}
