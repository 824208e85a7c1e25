#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "line_shapes.hpp"
#include "preview_design.hpp"
#include "shape.hpp"
#include "shape_view.hpp"

namespace ase2heat::shape {

// A rectangle of a view, in pixels.
struct ViewRect {
    double left;
    double top;
    double right;
    double bottom;
};

// What the preview draws of a shape, as both windows and the SVG draw it.
// Everything is cut to the area it is drawn in, in floating point, so a
// deep zoom never hands a toolkit coordinates it cannot take.
class PictureSink {
  public:
    virtual ~PictureSink() = default;
    // A piece of the path, a polyline of 2 to PictureBuilder::kMostPiecePoints
    // points; pieces that follow on share their end and start.
    virtual void Piece(std::span<const ViewPoint> points) = 0;
    // An arrowhead in the direction of travel: its tip, then its back corners.
    virtual void Arrow(const std::array<ViewPoint, 3>& head) = 0;
    // A dot on a vertex that stands apart from every other.
    virtual void Dot(ViewPoint at) = 0;
    // The ring on the first point, the square on the last, the ring on the
    // caret's point: each centred on its point.
    virtual void First(ViewPoint at) = 0;
    virtual void Last(ViewPoint at) = 0;
    virtual void Highlight(ViewPoint at) = 0;
    // The pieces, arrowheads and dots from now on are of shape (a number of
    // LineShapes, or style::kNoShape), drawn in its colour
    // (style::ShapeColour); until told, of no shape.
    virtual void UseShape(std::uint32_t shape) { static_cast<void>(shape); }
    // The jump from one shape's last point to the next shape's first, cut
    // to the area like a piece.
    virtual void Jump(ViewPoint from, ViewPoint to) {
        static_cast<void>(from);
        static_cast<void>(to);
    }
};

// Makes the picture of a path given a point at a time, so a path of any
// length takes the same memory: thinned, cut to the area, with arrowheads
// spread along it and dots only where a vertex stands kDotSpacing from
// every other. pixel_ratio is the device pixels per design pixel (a
// window's DPI over 96).
//
// One word: a point the thinning keeps is "kept", and drawn; the others
// are left out. A point less than half a pixel from the last one kept
// along both axes (a square, not a circle: up to 0.71 pixels off) is left
// out; the first and last are always kept, so the path drawn is never
// more than a pixel from the whole path. What a picture kept (KeptPoints)
// draws the next picture at its scale (PicturePoints).
class PictureBuilder {
  public:
    static constexpr std::size_t kMostPiecePoints = 1024;

    PictureBuilder(const ShapeView& view, const ViewRect& area, double pixel_ratio,
                   PictureSink& sink);
    ~PictureBuilder();
    PictureBuilder(const PictureBuilder&) = delete;
    PictureBuilder& operator=(const PictureBuilder&) = delete;

    void Add(double x, double y);
    // The points added from now on are of shape (as PictureSink::UseShape
    // says): once a point has been added, the step to the next one is drawn
    // as a jump, and the last point before it and the first after it are
    // always kept.
    void StartShape(std::uint32_t shape);
    // The shape's points are all added: its last point and its last piece
    // are drawn now (before a picture closes its element).
    void EndShape();
    // From now on, records the shape coordinates of every point kept into
    // into, as long as they are at most `most`; past that, into is cleared
    // and recording stops (Recorded() is then false).
    void Record(std::vector<Vertex>& into, std::size_t most,
                std::vector<LineShapes::Span>* shapes = nullptr);
    bool Recorded() const { return record_ != nullptr; }
    // The dots and the marks: the first and last points', and the ring on
    // highlight (shape coordinates) if there is one.
    void Finish(std::optional<Vertex> highlight = std::nullopt);

  private:
    // A cell of the grid of dots that holds a point.
    struct Cell {
        // Its number in the grid, row by row.
        std::size_t number = 0;
        std::uint8_t count = 0;
        std::array<ViewPoint, 4> points;
        std::array<std::uint32_t, 4> shapes;
        // The box around every point of the cell, which is all a crowded
        // one says of where its points are.
        ViewRect box{};
        // More points than it holds: none of them gets a dot.
        bool Crowded() const { return count > points.size(); }
    };
    // The cell at column, row, if it holds a point.
    const Cell* CellAt(std::size_t column, std::size_t row) const;

    // Draws the segment from the last point kept to p, which is kept; at is
    // p in shape coordinates.
    void Keep(WideViewPoint p, Vertex at);
    void Jump(double x, double y, ViewPoint units);
    void RecordKept(Vertex at);
    void Segment(WideViewPoint from, WideViewPoint to);
    void FlushPiece();
    void AddDot(WideViewPoint p);
    void EmitDots();
    bool Shows(ViewPoint p, double reach) const;
    bool Shows(WideViewPoint p, double reach) const;

    const ShapeView& view_;
    ViewRect area_;
    // Lines are cut a little outside the area, so their ends never show.
    ViewRect clip_;
    double pixel_ratio_;
    PictureSink& sink_;

    // Where the point at x, y is in the view: in extended precision, since
    // a point may lie far past what a double holds in pixels; only what is
    // cut to the area becomes a ViewPoint.
    WideViewPoint Place(double x, double y) const;

    // The first and last points, and the last one the thinning left out
    // (kept after all at Finish, so the path ends on the last point), in
    // shape coordinates: placed only when drawn.
    std::optional<Vertex> first_;
    Vertex last_{};
    std::optional<Vertex> left_out_;
    // The last point kept, in the view and in the shape's units (which the
    // thinning test measures from).
    WideViewPoint last_kept_{};
    ViewPoint last_kept_units_{};
    std::vector<ViewPoint> piece_;
    bool piece_open_ = false;
    double since_arrow_ = 0;
    std::size_t arrows_ = 0;
    double cell_size_;
    std::size_t columns_;
    std::size_t rows_;
    // Only the cells that hold a point are made, so a picture costs the
    // points it shows, not the window's size (a 4K window is 224,000
    // cells). slots_ tells where each is in cells_ (plus one; 0 for none)
    // by its number: a table of the whole grid, one per thread, reused by
    // the next picture, which finds it all 0 again.
    std::vector<Cell> cells_;
    std::vector<std::uint32_t>* slots_;
    bool borrowed_slots_ = false;
    std::vector<std::uint32_t> own_slots_;
    std::vector<Vertex>* record_ = nullptr;
    std::size_t record_most_ = 0;
    // Where each shape starts among the points recorded: first_line is the
    // place in record_ there.
    std::vector<LineShapes::Span>* record_shapes_ = nullptr;
    // The shape of the points being added, and the one the sink was told.
    std::uint32_t shape_ = style::kNoShape;
    std::uint32_t sink_shape_ = style::kNoShape;
    // A shape has started since the last point: the next is a jump away.
    bool jump_ = false;
    void TellShape(std::uint32_t shape);
};

// What a picture of a shape kept of its points after thinning, in shape
// coordinates. Thinning looks only at how far apart points are in pixels,
// which a pan leaves as they are: a picture of the same shape at the same
// scale keeps these same points, so it is made from them alone, a few
// thousand where the shape may have millions.
struct KeptPoints {
    // Which shape: held weakly, so a shape the box no longer has is freed.
    std::weak_ptr<const Shape> shape;
    ShapeView view;
    std::vector<Vertex> points;
    // Where each shape starts among points (Span::first_line is a place in
    // points), when the picture was drawn by shape.
    std::vector<LineShapes::Span> shapes;
    std::weak_ptr<const LineShapes> line_shapes;
};

// The points a picture of a shape in a view is made from: those a picture
// of it at the same scale kept, when there is one, else the shape's own.
class PicturePoints {
  public:
    // kept may be of any shape and view, or nothing.
    // With line_shapes, each shape is drawn in its colour.
    PicturePoints(std::shared_ptr<const Shape> shape, const ShapeView& view,
                  std::shared_ptr<const KeptPoints> kept,
                  std::shared_ptr<const LineShapes> line_shapes = nullptr);

    std::size_t size() const;
    const ShapeView& view() const { return view_; }
    // The shapes it is drawn by, if it is: a sink draws each as it looks
    // (LineShapes::LookOf).
    const LineShapes* line_shapes() const { return line_shapes_.get(); }

    // Adds the points to builder, made with view(), and finishes it, unless
    // cancel is set meanwhile. Returns what a picture of this shape at this
    // scale keeps, where it is known and is at most a quarter of the
    // shape's points (else nothing), for the next picture.
    std::shared_ptr<const KeptPoints> AddTo(PictureBuilder& builder,
                                            const std::atomic<bool>& cancel) const;

  private:
    std::shared_ptr<const Shape> shape_;
    ShapeView view_;
    std::shared_ptr<const KeptPoints> kept_points_;
    std::shared_ptr<const LineShapes> line_shapes_;
};

// How the last finished picture, of shape `drawn` in view `from`, stands in
// for the picture of shape `wanted` in view `to` while that is drawn: moved
// and scaled into the new view when it is of the same shape, as it is when
// the view has not changed (an edit keeps the view). Nothing for another
// shape in another view, such as a new file's: it would show what the box
// no longer holds.
std::optional<ShapeView::Mapping> StandInMapping(const std::shared_ptr<const Shape>& drawn,
                                                 const ShapeView& from,
                                                 const std::shared_ptr<const Shape>& wanted,
                                                 const ShapeView& to);

// The picture collected whole, for a reader that wants it so (the tests):
// a PictureSink like every other way the picture is drawn (each window's,
// the SVG's), which draw it as it is made and hold none of it.
struct PreviewPicture {
    std::vector<std::vector<ViewPoint>> pieces;
    std::vector<std::array<ViewPoint, 3>> arrows;
    std::vector<ViewPoint> dots;
    std::optional<ViewPoint> first;
    std::optional<ViewPoint> last;
    std::optional<ViewPoint> highlight;
    // Each piece's, arrowhead's and dot's shape (PictureSink::UseShape), in
    // the same order, and the jumps.
    std::vector<std::uint32_t> piece_shapes;
    std::vector<std::uint32_t> arrow_shapes;
    std::vector<std::uint32_t> dot_shapes;
    std::vector<std::array<ViewPoint, 2>> jumps;
};
class PictureCollector : public PictureSink {
  public:
    explicit PictureCollector(PreviewPicture& picture) : picture_(picture) {}
    void Piece(std::span<const ViewPoint> points) override;
    void Arrow(const std::array<ViewPoint, 3>& head) override;
    void Dot(ViewPoint at) override;
    void First(ViewPoint at) override;
    void Last(ViewPoint at) override;
    void Highlight(ViewPoint at) override;
    void UseShape(std::uint32_t shape) override { shape_ = shape; }
    void Jump(ViewPoint from, ViewPoint to) override;

  private:
    PreviewPicture& picture_;
    std::uint32_t shape_ = style::kNoShape;
};
// The collected picture of points in view, cut to area, with the ring on
// the point highlighted (an index in points) if there is one.
PreviewPicture PictureOf(const std::vector<ShapePoint>& points, const ShapeView& view,
                         const ViewRect& area, std::optional<std::size_t> highlighted,
                         double pixel_ratio = 1);

// The three corners of an arrowhead at `at` pointing along the unit vector
// dx, dy: 9 by 7 pixels at pixel ratio 1, its tip ahead.
std::array<ViewPoint, 3> ArrowHead(ViewPoint at, double dx, double dy, double pixel_ratio = 1);

}  // namespace ase2heat::shape
