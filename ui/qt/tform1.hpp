#pragma once

#include <QWidget>
#include <memory>

#include "export_loop.hpp"
#include "shape_chooser.hpp"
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
    // The notice: what the window says of the file it follows.
    QLabel* Label4;
    FileDialog* SaveDialog1;
    FileDialog* OpenDialog1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label5;  // the note beside the count

  public slots:
    void SpeedButton2Click();
    void SpeedButton1Click();
    // Opens the shape preview beside the window, or brings it to the front.
    void ShowShapePreview();
    // Shapes...: the chooser of the shapes of the file last converted, and
    // on OK the conversion of those chosen into the box.
    void ShowShapeChooser();
    // F5: the followed file converted again now; Ctrl+S: the box saved
    // again to the file Save As wrote.
    void ConvertAgain();
    void Save();
    // The program's arguments after its name: a file named there is
    // converted as Browse converts one.
    void OpenFromCommandLine(const std::vector<std::string>& arguments);

  public:
    // How long a followed file must hold still, and how often it is
    // looked at (tests set it short).
    void SetFollowTiming(ase2heat::ui::FollowTiming timing) { loop_.SetTiming(timing); }
    // How a new export's lines go into the box (tests slow it down).
    void SetFillPacing(ase2heat::ui::FillPacing pacing) { loop_.SetPacing(pacing); }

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
    // The box's usual edit menu, then "Shape preview", and "Shapes..."
    // once the file's shapes are read.
    void ShowBoxMenu(const QPoint& at);

    std::optional<std::string> ChooseInputFile() override;
    std::optional<std::string> ChooseOutputFile() override;
    void ClearBox(ase2heat::ui::BoxFill fill) override;
    void BeginAppending(ase2heat::ui::Appending appending) override;
    void AppendLine(std::string_view line) override;
    void FinishAppending() override;
    void ShowAppended() override;
    void ContinueLater(std::chrono::milliseconds pause) override;
    std::string BoxBytes() override;
    bool BoxEdited() override;
    void ShowNotice(const std::string& text) override;
    ase2heat::ui::ExportLoop* Loop() override { return &loop_; }
    void ShowCount(std::uint64_t count) override;
    void ShowCountNote(const std::string& note) override;
    void ShowErrorReport(const std::string& text) override;
    void FileConverted(const std::string& path, std::vector<ase2heat::ShapeRow> rows) override;
    void ShapesConverted(ase2heat::shape::LineShapes shapes) override;
    void ConversionFailed() override;

    // While a conversion the user runs fills the box.
    std::unique_ptr<BusyCursor> busy_;
    std::unique_ptr<LineAppender> appender_;
    // Made when first asked for; a child window, gone with this one.
    ShapePreview* preview_ = nullptr;
    // The shapes of the box's lines, for a preview shown after the box was
    // filled and while it has not changed (the document's revision then).
    std::optional<ase2heat::shape::LineShapes> shapes_for_preview_;
    int shapes_revision_ = 0;
    // The file the chooser lists, and its shapes, read with its lines.
    ase2heat::ui::ConvertedFile converted_;
    // The file followed, whose follower hands its conversions to this
    // thread through the event queue.
    ase2heat::ui::ExportLoop loop_;
};

// The main window, set once by the program entry.
extern TForm1* Form1;
