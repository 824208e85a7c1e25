#pragma once

#include <QWidget>
#include <memory>

#include "window_commands.hpp"

class FileDialog;
class LineAppender;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ShapePreview;

// The one window: Browse converts an ASE file into the output box and shows
// the vertex count; Save As writes the box's text to a .txt file. The
// commands are the shared ones; this class gives them Qt's widgets.
class TForm1 : public QWidget, private ase2heat::ui::CommandWindow {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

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
    // Opens the shape preview beside the window, or brings it to the front.
    void ShowShapePreview();

  protected:
    // One local file dropped anywhere on the window is converted as if
    // chosen with Browse; several files, or anything else, are refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class BusyCursor;

    void CreateControls();
    void CreateDialogs();
    void FitCountLabels();
    // The box's usual edit menu, then "Shape preview".
    void ShowBoxMenu(const QPoint& at);

    std::optional<std::string> ChooseInputFile() override;
    std::optional<std::string> ChooseOutputFile() override;
    void ClearBox() override;
    void BeginAppending() override;
    void AppendLine(std::string_view line) override;
    void FinishAppending() override;
    std::string BoxBytes() override;
    void ShowCount(std::uint64_t count) override;
    void ShowErrorReport(const std::string& text) override;

    // While a conversion fills the box.
    std::unique_ptr<BusyCursor> busy_;
    std::unique_ptr<LineAppender> appender_;
    // Made when first asked for; a child window, gone with this one.
    ShapePreview* preview_ = nullptr;
};

// The main window, set once by the program entry.
extern TForm1* Form1;
