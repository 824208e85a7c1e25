#pragma once

// The one window's design, written once: both front ends build their
// window from these tables. Places and sizes are in pixels at 96 dots per
// inch, as designed on Windows; fonts are Windows fonts, which elsewhere
// the nearest sans serif stands in for at the same pixel height.
namespace ase2heat::ui::design {

inline constexpr char kTitle[] = "ASE processing utility";
inline constexpr int kClientWidth = 271;
inline constexpr int kClientHeight = 508;
// Where the window's outer corner is put on the screen.
inline constexpr int kLeft = 333;
inline constexpr int kTop = 122;

struct Font {
    const char* family;
    int pixel_height;
    bool bold;
    // The Windows character set asked for (RUSSIAN_CHARSET is 204); other
    // systems have none to ask for.
    int windows_charset;
};
inline constexpr Font kWindowFont = {"MS Sans Serif", 11, false, 1};
inline constexpr Font kTitleFont = {"Tahoma", 11, false, 204};
inline constexpr Font kCountFont = {"MS Sans Serif", 11, true, 1};

// The count's colour, navy.
inline constexpr unsigned char kCountRed = 0;
inline constexpr unsigned char kCountGreen = 0;
inline constexpr unsigned char kCountBlue = 0x80;

// The notice's colour, dark red: the file followed has changed.
inline constexpr unsigned char kNoticeRed = 0x80;
inline constexpr unsigned char kNoticeGreen = 0;
inline constexpr unsigned char kNoticeBlue = 0;

enum class ControlId {
    Label1,
    Label4,
    SpeedButton2,
    GroupBox1,
    Memo1,
    Label2,
    Label3,
    SpeedButton1
};

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

struct Control {
    ControlId id;
    const char* caption;
    // In the client area of the window or, for a control in the group, of
    // the group box, whose own place is in the window's.
    Rect place;
    bool in_group;
    const Font* font;
};

inline constexpr Control kControls[] = {
    {ControlId::Label1,
     "3dsmax ASE to NASCAR Heat fooland.TXT convertor by Zorvane",
     {8, 8, 257, 26},
     false,
     &kTitleFont},
    // The notice, in the gap between the title and Browse: what the window
    // says of the file it follows (ExportLoop), hidden while it says
    // nothing.
    {ControlId::Label4, "", {8, 34, 257, 13}, false, &kWindowFont},
    {ControlId::SpeedButton2, "Browse to .ASE file", {8, 48, 257, 25}, false, &kWindowFont},
    {ControlId::GroupBox1, "Output Text : ", {8, 80, 257, 425}, false, &kWindowFont},
    {ControlId::Memo1, "", {8, 16, 241, 345}, true, &kWindowFont},
    // The count display starts blank: nine spaces.
    {ControlId::Label2, "Vertex count : ", {16, 368, 69, 13}, true, &kWindowFont},
    {ControlId::Label3, "         ", {88, 368, 37, 13}, true, &kCountFont},
    {ControlId::SpeedButton1, "Save As...", {8, 392, 241, 25}, true, &kWindowFont},
};

// The design of one control.
const Control& Of(ControlId id);

// Where a control of the group stands in the window's client area.
Rect InWindow(const Control& control);

struct FileFilter {
    const char* description;
    const char* pattern;
};
inline constexpr FileFilter kOpenFilter = {"3dsmax ASE", "*.ase"};
inline constexpr FileFilter kSaveFilter = {"TXT", "*.txt"};

// The count's caption keeps its designed place and width where its text
// fits; a wider font widens it, and the count moves along after it, so no
// caption is ever clipped. Both in the group's coordinates.
struct CountLabels {
    int caption_width;
    int count_left;
};
CountLabels FitCountLabels(int caption_text_width);

}  // namespace ase2heat::ui::design
