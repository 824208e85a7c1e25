#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "export_loop.hpp"

#include "file_dialog.hpp"
#include "form_design.hpp"
#include "shape_chooser.hpp"
#include "shape_preview.hpp"
#include "window_commands.hpp"

// The one window: Browse converts an ASE file into the output box and shows
// the vertex count; Save As writes the box's text to a .txt file; Shapes...
// converts only the shape objects chosen from the file last converted. The
// commands are the shared ones; this class gives them Win32's controls.
// The controls of the group sit on the window itself, over the group box,
// at the group's designed places, as Win32 forms are built.
class TForm1 : private ase2heat::ui::CommandWindow {
  public:
    // Creates the window, hidden; Show puts it on the screen.
    explicit TForm1(HINSTANCE instance);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    void Show(int how);
    HWND Handle() const { return window_; }

    HWND GroupBox1 = nullptr;
    HWND Memo1 = nullptr;
    HWND SpeedButton1 = nullptr;
    HWND SpeedButton2 = nullptr;
    HWND Label1 = nullptr;
    // The notice: what the window says of the file it follows.
    HWND Label4 = nullptr;
    FileDialog SaveDialog1;
    FileDialog OpenDialog1;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND Label5 = nullptr;  // the note beside the count

    void SpeedButton2Click();
    void SpeedButton1Click();
    // Opens the shape preview beside the window, or brings it to the front.
    void ShowShapePreview();
    ShapePreview* Preview() const { return preview_.get(); }
    // Opens the Shapes... chooser on the shapes of the file last converted,
    // and converts the chosen ones into the box.
    void ShowShapeChooser();
    // F5: the followed file converted again now; Ctrl+S: the box saved
    // again to the file Save As wrote.
    void ConvertAgain();
    void Save();
    // The program's arguments after its name: a file named there is
    // converted as Browse converts one.
    void OpenFromCommandLine(const std::vector<std::string>& arguments);
    // How long a followed file must hold still, and how often it is
    // looked at (tests set it short).
    void SetFollowTiming(ase2heat::ui::FollowTiming timing) { loop_.SetTiming(timing); }
    // How a new export's lines go into the box (tests slow it down).
    void SetFillPacing(ase2heat::ui::FillPacing pacing) { loop_.SetPacing(pacing); }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR, DWORD_PTR form);
    static LRESULT CALLBACK MemoProc(HWND memo, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR, DWORD_PTR form);
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

    void CreateControls();
    // Fonts, places and sizes for a screen of dpi dots per inch; the design
    // is for 96.
    void ApplyDpi(UINT dpi);
    int Scaled(int pixels) const;
    void FitCountLabels();
    HWND Handle(ase2heat::ui::design::ControlId id) const;
    void Dropped(HDROP drop);
    // The box's usual edit menu, then "Shape preview" and, while the file
    // last converted has shapes, "Shapes...", at screen point at.
    void ShowBoxMenu(POINT at);
    // Shapes... in the window menu while the file last converted has shapes.
    void OfferShapes();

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
    // The file the box was filled from: its shapes are read for Shapes...
    void FileConverted(const std::string& path, std::vector<ase2heat::ShapeRow> rows) override;
    void ShapesConverted(ase2heat::shape::LineShapes shapes) override;
    void ConversionFailed() override;

    void FlushPending();

    HWND window_ = nullptr;
    UINT dpi_ = 96;
    HFONT window_font_ = nullptr;
    HFONT label1_font_ = nullptr;
    HFONT count_font_ = nullptr;
    // Lines converted but not yet in the box, which takes them in large
    // pieces: each insertion costs the edit control a pass over its text.
    std::u16string pending_;
    ase2heat::ui::Appending appending_ = ase2heat::ui::Appending::kAtOnce;
    HCURSOR cursor_before_ = nullptr;
    // The timer that calls ContinueFill: its message comes after the
    // user's input and the window's drawing.
    static constexpr UINT_PTR kFillTimer = 1;
    // Made when first asked for.
    std::unique_ptr<ShapePreview> preview_;
    // The shapes of the box's lines, for a preview first shown after the
    // box was filled and before it changed, and the box's length then.
    std::optional<ase2heat::shape::LineShapes> shapes_for_preview_;
    int shapes_length_ = 0;
    // The file the box was last filled from, and its shapes, read with its
    // lines.
    ase2heat::ui::ConvertedFile converted_;
    // The file followed; its follower posts kFollowedExport when a
    // conversion waits. Last, so that its thread ends first.
    static constexpr UINT kFollowedExport = WM_APP + 2;
    ase2heat::ui::ExportLoop loop_{[this] { ::PostMessageW(window_, kFollowedExport, 0, 0); }};
};

// The main window, set once by the program entry.
extern TForm1* Form1;
