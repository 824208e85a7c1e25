/*
 * Turns points, or vertex lines with the shapes and groups they belong to, into SVG text handed to
 * a callback in parts. WriteSvg is the frame for both: it writes the head, fits the view to the
 * bounds, lets a draw function feed a PictureBuilder, and closes the document; the builder's
 * output comes back through SvgSink as elements. ShapeSvgOfLines must know the bounds of every
 * point before the first is drawn, so it keeps points and shape records in one spool, in the order
 * they came, and draws only in Write. There SpoolReader decodes the pairs again, passing points to
 * the builder and group elements straight to the sink. Builder and sink therefore have to be kept
 * in step: a shape is ended in the builder before its element is closed.
 */
#include "shape_svg.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "shape_listing.hpp"

#include "preview_design.hpp"
#include "preview_picture.hpp"
#include "shape_view.hpp"

namespace ase2heat::shape {

namespace {

// Text is handed on in parts of about this size.
constexpr std::size_t kWriteSize = 64 * 1024;

// A coordinate to two decimals, whatever the locale.
void AppendNumber(std::string& out, double value) {
    // Ample for the shortest form of a double, which to_chars writes without a terminating null;
    // hence the append by range below. 12.3456 is rounded to 12.35 and 100.0 comes out as "100".
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, std::round(value * 100) / 100);
    // On an error the range is empty and nothing is appended.
    out.append(text, error == std::errc() ? end : text);
}

void AppendPair(std::string& out, const ViewPoint& p) {
    AppendNumber(out, p.x);
    out += ',';
    AppendNumber(out, p.y);
}

// "#rrggbb" for a colour of the preview.
std::string Hex(const style::Colour& colour) {
    // Exactly '#', six digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// Writes each thing the builder draws as one SVG element into a buffer, which goes to write_ once
// it has reached kWriteSize. An element is never split between two parts, since Pass runs only
// after a whole one.
class SvgSink : public PictureSink {
  public:
    // Only a reference to write is kept, so it must outlive the sink. The double reserve leaves
    // room for the element that takes the buffer past kWriteSize.
    explicit SvgSink(const SvgWrite& write) : write_(write) { out_.reserve(2 * kWriteSize); }

    void Piece(std::span<const ViewPoint> points) override {
        Opened();
        out_ += "<path class=\"path";
        out_ += shape_class_;
        out_ += "\" d=\"M";
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Two points 1,2 and 3,4 give "M1,2 L3,4".
            out_ += i == 0 ? "" : " L";
            AppendPair(out_, points[i]);
        }
        out_ += "\"/>\n";
        Pass();
    }
    void Arrow(const std::array<ViewPoint, 3>& head) override {
        Opened();
        out_ += "<polygon class=\"arrow";
        out_ += shape_class_;
        out_ += "\" points=\"";
        for (const ViewPoint& p : head) {
            AppendPair(out_, p);
            // The last corner is known by its address, so the loop has to run over references, not
            // copies.
            out_ += &p == &head.back() ? "\"/>\n" : " ";
        }
        Pass();
    }
    void Dot(ViewPoint at) override {
        Opened();
        Circle(("dot" + shape_class_).c_str(), at, style::kDotRadius);
    }
    void UseShape(std::uint32_t shape) override {
        // The class is kept with its leading space, so it can be appended to "path", "arrow" or
        // "dot": shape 2 gives "path s2". Without a known shape the name stays as it is, and the
        // base style applies.
        shape_class_ = shape >= style::kUnknownShape ? "" : " s" + std::to_string(shape);
    }
    void Jump(ViewPoint from, ViewPoint to) override {
        // Opened is not called here: a waiting shape element stays unwritten, so the dashed line
        // leading to the shape lands outside its <g>.
        out_ += "<path class=\"jump\" d=\"M";
        AppendPair(out_, from);
        out_ += " L";
        AppendPair(out_, to);
        out_ += "\"/>\n";
        Pass();
    }
    // An element written before what is drawn next, though not before a
    // jump, which is of no shape.
    void OpenBeforeNext(std::string text) { opening_ = std::move(text); }
    // Writes the waiting element, if there is one, and forgets it, so it is written once.
    // SpoolReader calls this too before it closes elements: a shape that drew nothing would
    // otherwise get its </g> without its <g>.
    void Opened() {
        if (!opening_.empty()) {
            out_ += opening_;
            opening_.clear();
        }
    }
    void First(ViewPoint at) override { Circle("first", at, style::kFirstRingRadius); }
    void Last(ViewPoint at) override {
        const double half = style::kLastSquareHalf;
        out_ += "<rect class=\"last\" x=\"";
        AppendNumber(out_, at.x - half);
        out_ += "\" y=\"";
        AppendNumber(out_, at.y - half);
        out_ += "\" width=\"";
        AppendNumber(out_, 2 * half);
        out_ += "\" height=\"";
        AppendNumber(out_, 2 * half);
        out_ += "\"/>\n";
        Pass();
    }
    // A picture in a file has no highlighted point, so nothing is written.
    void Highlight(ViewPoint) override {}

    void Text(std::string_view text) {
        out_ += text;
        Pass();
    }
    // Hands on what is buffered. When the last element has just filled a part, the final call
    // passes an empty text, which the callback has to accept.
    void End() {
        write_(out_);
        out_.clear();
    }

  private:
    void Circle(const char* name, ViewPoint at, double r) {
        out_ += "<circle class=\"";
        out_ += name;
        out_ += "\" cx=\"";
        AppendNumber(out_, at.x);
        out_ += "\" cy=\"";
        AppendNumber(out_, at.y);
        out_ += "\" r=\"";
        AppendNumber(out_, r);
        out_ += "\"/>\n";
        Pass();
    }
    void Pass() {
        if (out_.size() >= kWriteSize) {
            End();
        }
    }

    const SvgWrite& write_;
    std::string out_;
    std::string shape_class_;
    std::string opening_;
};

// The document's head: its size, its title, the look of each class.
std::string SvgHead(bool by_shape) {
    constexpr double kWidth = style::kPictureWidth;
    constexpr double kHeight = style::kPictureHeight;
    std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    AppendNumber(head, kWidth);
    head += "\" height=\"";
    AppendNumber(head, kHeight);
    head += "\" viewBox=\"0 0 ";
    AppendNumber(head, kWidth);
    head += " ";
    AppendNumber(head, kHeight);
    head += "\">\n<title>Shape preview</title>\n<style>.path{fill:none;stroke:" +
            Hex(style::kPathColour) + ";stroke-width:";
    AppendNumber(head, style::kPathPen);
    head += ";stroke-linejoin:round}.dot{fill:" + Hex(style::kPathColour) +
            "}.first{fill:none;stroke:" + Hex(style::kFirstColour) + ";stroke-width:";
    AppendNumber(head, style::kRingPen);
    head +=
        "}.last{fill:" + Hex(style::kLastColour) + "}.arrow{fill:" + Hex(style::kPathColour) + "}";
    // Two classes outrank one in CSS, so .path.s0 overrides the colour of .path while its width
    // and joins still apply. A picture not drawn by shapes leaves these rules out.
    if (by_shape) {
        head += ".jump{fill:none;stroke:" + Hex(style::kJumpColour) + ";stroke-width:";
        AppendNumber(head, style::kPathPen);
        head += ";stroke-dasharray:";
        AppendNumber(head, style::kJumpDash);
        head += "}";
        for (std::size_t i = 0; i < style::kShapeColours.size(); ++i) {
            const std::string n = std::to_string(i);
            const std::string colour = Hex(style::kShapeColours[i]);
            head += ".path.s" + n + "{stroke:" + colour + "}.dot.s" + n + ",.arrow.s" + n +
                    "{fill:" + colour + "}";
        }
    }
    head +=
        "</style>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    return head;
}

// Draws points (and whatever else they hold, which draw_others reads) into
// svg.
void WriteSvg(const Bounds& bounds, bool by_shape,
              const std::function<void(PictureBuilder&, SvgSink&)>& draw, const SvgWrite& write) {
    constexpr double kWidth = style::kPictureWidth;
    constexpr double kHeight = style::kPictureHeight;
    SvgSink svg(write);
    svg.Text(SvgHead(by_shape));
    const ShapeView view = ShapeView::Fit(bounds, kWidth, kHeight, style::kMargin);
    PictureBuilder builder(view, {0, 0, kWidth, kHeight}, 1, svg);
    draw(builder, svg);
    // Comes after draw, which has closed its groups by then, and before </svg>: whatever the
    // builder still sends is a direct child of the document.
    builder.Finish();
    svg.Text("</svg>\n");
    svg.End();
}

// What the spool holds besides points: a pair whose x is NaN, its y the
// record's kind; then the record's pairs (numbers as their bits, text as
// its size, then its bytes sixteen to a pair). A span's record holds its
// shape's place and how many groups it keeps of the span's before, then
// how many groups open inside those, then their names: each group's name
// is written once, however many shapes it holds.
enum class Record : std::uint64_t { kSpan = 1, kClosed = 2 };
// Vertex lines hold finite numbers only, so a NaN where a point is due can't be a coordinate.
constexpr double kRecordMark = std::numeric_limits<double>::quiet_NaN();
// These bits, all ones, are themselves a NaN when stored as a double. They are not mistaken for a
// mark, because the reader looks for marks only where a point is due.
constexpr std::uint64_t kNoPlace = UINT64_MAX;

// Reads the spool's pairs back into points and records.
class SpoolReader {
  public:
    SpoolReader(PictureBuilder& builder, SvgSink& svg) : builder_(builder), svg_(svg) {}

    // Takes one pair of the spool; what it means depends on the pairs before it. A span at place 5
    // that keeps one group and opens "abc" is five pairs: mark and kind, 5 and 1, the count 1, the
    // size 3, then the bytes. Text is tested first, as its bytes may form any double, a NaN
    // included.
    void Take(double a, double b) {
        if (text_left_ > 0) {
            TakeText(a, b);
            return;
        }
        switch (step_) {
            case Step::kPoint:
                if (std::isnan(a)) {
                    record_ = static_cast<Record>(std::bit_cast<std::uint64_t>(b));
                    step_ = Step::kHead;
                    return;
                }
                builder_.Add(a, b);
                return;
            case Step::kHead:
                place_ = std::bit_cast<std::uint64_t>(a);
                if (record_ == Record::kSpan) {
                    kept_ = std::bit_cast<std::uint64_t>(b);
                    step_ = Step::kCount;
                } else {
                    // A closed record has no count pair: it always carries one text, the shape's
                    // name.
                    texts_left_ = 1;
                    step_ = Step::kTexts;
                }
                return;
            case Step::kCount:
                texts_left_ = std::bit_cast<std::uint64_t>(a);
                step_ = Step::kTexts;
                // Elements that have ended must be closed before the names that follow open new
                // groups.
                SpanOpens();
                // With no names to come, TextDone won't run, so the record is finished here.
                if (texts_left_ == 0) {
                    Done();
                }
                return;
            case Step::kTexts:
                // The size of the next text.
                text_.clear();
                text_left_ = std::bit_cast<std::uint64_t>(a);
                // An empty text is its size pair alone; no bytes follow that would finish it.
                if (text_left_ == 0) {
                    TextDone();
                }
                return;
        }
    }

    // Closes what is still open, at the end.
    void Finish() {
        builder_.EndShape();
        svg_.Opened();
        while (!open_.empty()) {
            Close();
        }
    }

  private:
    enum class Step { kPoint, kHead, kCount, kTexts };
    // An open element: a shape, or groups each inside the one before.
    struct Element {
        bool shape;
        // A shape's place, or for groups how many are nested directly in each other; a run of any
        // depth takes one entry.
        std::uint64_t place_or_count;
    };

    void TakeText(double a, double b) {
        char bytes[16];
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
        // The last pair may be padded: of a 20-byte text, the second pair gives only 4 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(text_left_, 16));
        text_.append(bytes, n);
        text_left_ -= n;
        if (text_left_ == 0) {
            TextDone();
        }
    }
    void TextDone() {
        if (record_ == Record::kClosed) {
            // For a span already inside its open shape, names are read to stay in step with the
            // spool, but not written.
            Closed();
        } else if (!reopened_) {
            OpenGroup();
        }
        if (--texts_left_ == 0) {
            Done();
        }
    }
    void Done() {
        step_ = Step::kPoint;
        if (record_ == Record::kSpan) {
            if (!reopened_ && place_ != kNoPlace) {
                // The shape counts as open from here, though its <g> is written only with its
                // first drawing or by the next call of Opened.
                open_.push_back({true, place_});
                svg_.OpenBeforeNext("<g class=\"shape\">\n");
            }
            // Done for a reopened shape as well, as SpanOpens has ended the one before in the
            // builder.
            builder_.StartShape(ShapeNumber());
        }
    }

    // Writes one </g> and takes one level off open_, which must not be empty. A run of three
    // groups therefore needs three calls, and its entry goes with the last. The test for a shape
    // comes first so that a place is never counted down.
    void Close() {
        svg_.Text("</g>\n");
        Element& top = open_.back();
        if (!top.shape) {
            --groups_;
        }
        if (top.shape || --top.place_or_count == 0) {
            open_.pop_back();
        }
    }
    void OpenGroup() {
        std::string text = "<g class=\"group\"><title>";
        AppendXmlText(text, text_);
        text += "</title>\n";
        svg_.Text(text);
        ++groups_;
        // A group directly inside another only lengthens the run; after a shape, or at the
        // outermost level, it starts a new entry.
        if (!open_.empty() && !open_.back().shape) {
            ++open_.back().place_or_count;
        } else {
            open_.push_back({false, 1});
        }
    }
    // Before the span's new groups: what no longer holds it is closed.
    void SpanOpens() {
        // The order matters: what EndShape still draws belongs to the earlier span's element, and
        // a waiting <g> must be written before any </g>.
        builder_.EndShape();
        svg_.Opened();
        reopened_ = false;
        // A shape open since an earlier span (one inside it has closed).
        // The shapes open hold places that grow inwards, so the search
        // stops at the first below this one.
        for (std::size_t i = open_.size(); place_ != kNoPlace && i-- > 0;) {
            if (!open_[i].shape) {
                continue;
            }
            if (open_[i].place_or_count < place_) {
                break;
            }
            if (open_[i].place_or_count == place_) {
                // Closes everything nested inside the shape but leaves the shape itself open, so
                // its drawing goes on in the same element.
                while (open_.size() > i + 1) {
                    Close();
                }
                reopened_ = true;
                return;
            }
        }
        // The groups the span before had that have closed since, and the
        // shapes inside them.
        while (groups_ > kept_) {
            Close();
        }
    }
    // Titles and closes the shape at place_, after closing what is still open inside it. If that
    // shape is not open, nothing is written and its name is dropped.
    void Closed() {
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (!open_[i].shape) {
                continue;
            }
            if (open_[i].place_or_count < place_) {
                return;
            }
            if (open_[i].place_or_count == place_) {
                builder_.EndShape();
                svg_.Opened();
                while (open_.size() > i + 1) {
                    Close();
                }
                // The name arrives with the closed record, after the drawing, so the title is the
                // last child of its element.
                std::string text = "<title>";
                AppendXmlText(text, text_);
                text += "</title>\n";
                svg_.Text(text);
                Close();
                return;
            }
        }
    }
    // Colours repeat: the place is taken modulo the number of colours, so each result has its .sN
    // rule in SvgHead.
    std::uint32_t ShapeNumber() const {
        return place_ == kNoPlace
                   ? style::kNoShape
                   : static_cast<std::uint32_t>(place_ % style::kShapeColours.size());
    }

    PictureBuilder& builder_;
    SvgSink& svg_;
    Step step_ = Step::kPoint;
    Record record_ = Record::kSpan;
    std::uint64_t place_ = 0;
    std::uint64_t kept_ = 0;
    bool reopened_ = false;
    std::uint64_t texts_left_ = 0;
    std::uint64_t text_left_ = 0;
    std::string text_;
    // The elements open, outermost first, and how many groups they hold.
    std::vector<Element> open_;
    // Sum of the counts in open_'s group entries; OpenGroup and Close keep the two in step.
    std::uint64_t groups_ = 0;
};

}  // namespace

void WriteShapeSvg(const Bounds& bounds, const PathPoints& points, const SvgWrite& write) {
    WriteSvg(
        bounds, false,
        [&points](PictureBuilder& builder, SvgSink&) {
            points([&builder](double x, double y) { builder.Add(x, y); });
        },
        write);
}

// The same picture as one string, so unlike the streamed form it needs memory for the whole text.
std::string ShapeSvg(const Shape& shape) {
    std::string svg;
    WriteShapeSvg(
        shape.bounds,
        [&shape](const std::function<void(double, double)>& visit) {
            for (const ShapePoint& p : shape.points) {
                visit(p.x, p.y);
            }
        },
        [&svg](std::string_view text) { svg += text; });
    return svg;
}

void ShapeSvgOfLines::AddLine(std::string_view line) {
    // A line that draws no point is skipped without notice.
    if (const std::optional<Vertex> vertex = VertexOfLine(line)) {
        spool_.Add(vertex->x, vertex->y);
    }
}

void ShapeSvgOfLines::Write(const SvgWrite& write) {
    WriteSvg(
        spool_.bounds(), by_shape_,
        [this](PictureBuilder& builder, SvgSink& svg) {
            SpoolReader reader(builder, svg);
            // The pairs must come back in the order they were added and bit for bit, since counts
            // and text travel as doubles.
            spool_.ForEach([&reader](double a, double b) { reader.Take(a, b); });
            reader.Finish();
        },
        write);
}

// Stores the size, then the bytes, the last pair filled up with zeros: 20 bytes take three pairs,
// an empty text one. TakeText is the counterpart, and both must change together.
void ShapeSvgOfLines::AddText(std::string_view text) {
    spool_.AddOther(std::bit_cast<double>(static_cast<std::uint64_t>(text.size())), 0);
    for (std::size_t at = 0; at < text.size(); at += 16) {
        char bytes[16] = {};
        std::memcpy(bytes, text.data() + at, std::min<std::size_t>(16, text.size() - at));
        double a;
        double b;
        std::memcpy(&a, bytes, 8);
        std::memcpy(&b, bytes + 8, 8);
        spool_.AddOther(a, b);
    }
}

void ShapeSvgOfLines::SpanStarts(std::uint64_t, std::optional<std::uint64_t> place,
                                 const OpenGroups& groups, std::uint64_t groups_kept) {
    // Once one span has a place, the whole picture is drawn by shapes.
    by_shape_ = by_shape_ || place.has_value();
    spool_.AddOther(kRecordMark, std::bit_cast<double>(static_cast<std::uint64_t>(Record::kSpan)));
    spool_.AddOther(std::bit_cast<double>(place.value_or(kNoPlace)),
                    std::bit_cast<double>(groups_kept));
    // Unsigned, so groups_kept must not exceed the groups open. The reader expects exactly this
    // many texts; one more or less and it would take names for records.
    spool_.AddOther(std::bit_cast<double>(groups.Count() - groups_kept), 0);
    // Only the groups opened since the span before: each is written once.
    groups.ForEachInside(groups_kept, [this](const StackedText& name, std::uint64_t n) {
        const std::string shown = CutName(name.FirstBytes(kShownNameBytes), name.size);
        // Equal names nested in a row come as one name and a count; each still gets its own text,
        // as the count above includes every one.
        for (std::uint64_t i = 0; i < n; ++i) {
            AddText(shown);
        }
        return true;
    });
}

void ShapeSvgOfLines::ShapeClosed(const ShapeFacts& shape, const OpenGroups&) {
    spool_.AddOther(kRecordMark,
                    std::bit_cast<double>(static_cast<std::uint64_t>(Record::kClosed)));
    // The second number is unused for this kind.
    spool_.AddOther(std::bit_cast<double>(shape.place), 0);
    AddText(ShownName(shape));
}

void AppendXmlText(std::string& out, std::string_view bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto hex = [&out](unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02X", value);
        out += text;
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned c = byte(i);
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&apos;";
                    break;
                default:
                    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                        hex(c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // A whole UTF-8 sequence of a character XML allows, as it is.
        const std::size_t size = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // The lead byte's payload bits; each following byte adds six. C3 A9 gives 3, then 3 << 6 |
        // 0x29 = 0xE9.
        std::uint32_t code = size == 4 ? c & 0x07 : size == 3 ? c & 0x0F : c & 0x1F;
        bool whole = size > 0 && c <= 0xF4 && i + size <= bytes.size();
        // Stops at the first byte that doesn't continue the sequence; as whole already covers the
        // length, nothing past the end is read.
        for (std::size_t k = 1; whole && k < size; ++k) {
            whole = (byte(i + k) & 0xC0) == 0x80;
            code = code << 6 | (byte(i + k) & 0x3F);
        }
        // The least character that needs this many bytes. A longer form than needed is refused: E0
        // 80 80 decodes to 0, below 0x800.
        const std::uint32_t least = size == 4 ? 0x10000 : size == 3 ? 0x800 : 0x80;
        if (whole && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
            code != 0xFFFE && code != 0xFFFF) {
            out.append(bytes.substr(i, size));
            i += size;
            continue;
        }
        // Latin-1: the byte's own character, in UTF-8.
        out += static_cast<char>(0xC0 | c >> 6);
        // A lone E9 becomes C3 A9. Only this one byte is used up, so the next is judged afresh and
        // may start a valid sequence.
        out += static_cast<char>(0x80 | (c & 0x3F));
        ++i;
    }
}

}  // namespace ase2heat::shape
