#pragma once

#include <QWidget>
#include <functional>

class FileDialog;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The one window: Browse converts an ASE file into the output box and shows
// the vertex count; Save As writes the box's text to a .txt file.
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QPlainTextEdit* Memo1;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton2;
    QLabel* Label1;
    FileDialog* SaveDialog1;
    FileDialog* OpenDialog1;
    QLabel* Label2;
    QLabel* Label3;

  public slots:
    void SpeedButton2Click();
    void SpeedButton1Click();

  protected:
    // One local file dropped anywhere on the window is converted as if
    // chosen with Browse; several files, or anything else, are refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void CreateDialogs();
    // Browse after its dialog: the box emptied, the file converted into it.
    void ConvertIntoBox(const QString& name);
    void FitCountLabels();
    // Runs a command; whatever it throws ends in the standard error report.
    void RunCommand(const std::function<void()>& command);
};

// The main window, set once by the program entry.
extern TForm1* Form1;
