#include "preview_picture.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "preview_design.hpp"

namespace ase2heat::shape {

namespace {

ViewRect Grown(const ViewRect& r, double by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// The part [t0, t1] of the segment from a by d that lies in r (Liang and
// Barsky), if any.
template <typename Real, typename Point>
bool Clip(const ViewRect& r, Point a, Real dx, Real dy, Real& t0, Real& t1) {
    const auto edge = [&t0, &t1](Real p, Real q) {
        if (p == 0) {
            return q >= 0;
        }
        const Real t = q / p;
        if (p < 0) {
            if (t > t1) {
                return false;
            }
            t0 = std::max(t0, t);
        } else {
            if (t < t0) {
                return false;
            }
            t1 = std::min(t1, t);
        }
        return true;
    };
    return edge(-dx, a.x - r.left) && edge(dx, r.right - a.x) && edge(-dy, a.y - r.top) &&
           edge(dy, r.bottom - a.y);
}

// Within this many pixels of the view's origin a double keeps a point to a
// millionth of a pixel: segments between such points are cut in doubles,
// at twice the speed of extended precision.
constexpr long double kNear = 1e9;

bool IsNear(WideViewPoint p) {
    return std::abs(p.x) < kNear && std::abs(p.y) < kNear;
}

bool IsNear(ViewPoint p) {
    return std::abs(p.x) < kNear && std::abs(p.y) < kNear;
}

// A point of a cut segment, as a double: on or in r, though rounding may
// have put a far segment's end a little outside.
template <typename Point>
ViewPoint Within(const ViewRect& r, Point p) {
    using Real = decltype(p.x);
    return {static_cast<double>(std::clamp<Real>(p.x, r.left, r.right)),
            static_cast<double>(std::clamp<Real>(p.y, r.top, r.bottom))};
}

// A segment cut to an area: its ends, and whether each was cut.
struct Cut {
    ViewPoint start;
    ViewPoint end;
    bool cut_start;
    bool cut_end;
};

ViewPoint Narrow(WideViewPoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// The table of a grid's cells, one per thread: a picture marks the cells
// it uses and clears them when it is done, so the next finds it all 0.
struct SlotTable {
    std::vector<std::uint32_t> slots;
    bool in_use = false;
};

SlotTable& ThreadSlotTable() {
    thread_local SlotTable table;
    return table;
}

}  // namespace

PictureBuilder::PictureBuilder(const ShapeView& view, const ViewRect& area, double pixel_ratio,
                               PictureSink& sink)
    : view_(view),
      area_(area),
      clip_(Grown(area, 2 * pixel_ratio)),
      pixel_ratio_(pixel_ratio),
      sink_(sink),
      cell_size_(style::kDotSpacing * pixel_ratio) {
    piece_.reserve(kMostPiecePoints);
    columns_ = static_cast<std::size_t>(std::max(area.right - area.left, 0.0) / cell_size_) + 1;
    rows_ = static_cast<std::size_t>(std::max(area.bottom - area.top, 0.0) / cell_size_) + 1;
    // A picture made while another is on this thread (none is, but
    // nothing forbids it) has a table of its own.
    SlotTable& table = ThreadSlotTable();
    borrowed_slots_ = !table.in_use;
    table.in_use = table.in_use || borrowed_slots_;
    slots_ = borrowed_slots_ ? &table.slots : &own_slots_;
    if (slots_->size() < columns_ * rows_) {
        slots_->assign(columns_ * rows_, 0);
    }
}

PictureBuilder::~PictureBuilder() {
    for (const Cell& cell : cells_) {
        (*slots_)[cell.number] = 0;
    }
    if (borrowed_slots_) {
        ThreadSlotTable().in_use = false;
    }
}

const PictureBuilder::Cell* PictureBuilder::CellAt(std::size_t column, std::size_t row) const {
    const std::uint32_t slot = (*slots_)[row * columns_ + column];
    return slot == 0 ? nullptr : &cells_[slot - 1];
}

WideViewPoint PictureBuilder::Place(double x, double y) const {
    const ViewPoint quick = view_.ToView(x, y);
    return IsNear(quick) ? WideViewPoint{quick.x, quick.y} : view_.ToWideView(x, y);
}

// The thinning test runs for every point, so it is made in doubles: on
// the distance in the shape's units times the scale, which has no pan in
// it, so every view of one scale keeps the same points however far off the
// pan puts them (a pan is drawn from the points the last picture kept, see
// PicturePoints). Placed in the view, a point near the view's origin and
// one far past it round apart differently, and the test on them would
// keep a point in one view that it leaves out in the other. A point of
// the shape the view was fitted to lies within two units of its corner;
// one far past it (an edit keeps the view) may be infinitely many units
// away, and is then kept, drawn in extended precision like any other.
void PictureBuilder::Add(double x, double y) {
    last_ = {x, y};
    const ViewPoint units = view_.InUnits(x, y);
    if (jump_) [[unlikely]] {
        Jump(x, y, units);
        return;
    }
    if (first_ && std::abs(units.x - last_kept_units_.x) * view_.scale() < 0.5 &&
        std::abs(units.y - last_kept_units_.y) * view_.scale() < 0.5) {
        left_out_ = last_;
        return;
    }
    left_out_.reset();
    last_kept_units_ = units;
    const WideViewPoint p = Place(x, y);
    if (!first_) {
        first_ = last_;
        last_kept_ = p;
        AddDot(p);
        RecordKept(last_);
        return;
    }
    Keep(p, last_);
}

namespace {

// The part of the segment from `from` to `to` in r, cut from the end
// nearer r: a point from there along the segment keeps the precision of
// the near end, where one reckoned from a far end would lose it all.
template <typename Real, typename Point>
std::optional<Cut> CutSegment(const ViewRect& r, Point from, Point to) {
    const Real cx = (r.left + r.right) / 2;
    const Real cy = (r.top + r.bottom) / 2;
    const auto away = [cx, cy](Point p) {
        return std::max(std::abs(p.x - cx), std::abs(p.y - cy));
    };
    const bool reversed = away(to) < away(from);
    const Point a = reversed ? to : from;
    const Point b = reversed ? from : to;
    const Real dx = b.x - a.x;
    const Real dy = b.y - a.y;
    Real t0 = 0;
    Real t1 = 1;
    if (!Clip(r, a, dx, dy, t0, t1)) {
        return std::nullopt;
    }
    const ViewPoint near = Within(r, t0 > 0 ? Point{a.x + t0 * dx, a.y + t0 * dy} : a);
    const ViewPoint far = Within(r, t1 < 1 ? Point{a.x + t1 * dx, a.y + t1 * dy} : b);
    return Cut{reversed ? far : near, reversed ? near : far, reversed ? t1 < 1 : t0 > 0,
               reversed ? t0 > 0 : t1 < 1};
}

}  // namespace

void PictureBuilder::EndShape() {
    // The shape ends on its own last point.
    if (left_out_) {
        Keep(Place(left_out_->x, left_out_->y), *left_out_);
        left_out_.reset();
    }
    FlushPiece();
    piece_open_ = false;
}

void PictureBuilder::StartShape(std::uint32_t shape) {
    if (first_) {
        EndShape();
        jump_ = true;
    }
    shape_ = shape;
    if (record_shapes_ != nullptr && record_ != nullptr) {
        record_shapes_->push_back({record_->size(), shape});
    }
}

void PictureBuilder::TellShape(std::uint32_t shape) {
    if (shape != sink_shape_) {
        sink_.UseShape(shape);
        sink_shape_ = shape;
    }
}

// The step to the first point of a shape, which is kept.
void PictureBuilder::Jump(double x, double y, ViewPoint units) {
    jump_ = false;
    last_kept_units_ = units;
    const WideViewPoint p = Place(x, y);
    const std::optional<Cut> cut = IsNear(last_kept_) && IsNear(p)
                                       ? CutSegment<double>(clip_, Narrow(last_kept_), Narrow(p))
                                       : CutSegment<long double>(clip_, last_kept_, p);
    // A jump within a pixel shows nothing but costs a dashed line: a
    // million shapes end to end would draw a million.
    if (cut && std::max(std::abs(cut->end.x - cut->start.x), std::abs(cut->end.y - cut->start.y)) >=
                   pixel_ratio_) {
        sink_.Jump(cut->start, cut->end);
    }
    last_kept_ = p;
    AddDot(p);
    RecordKept(last_);
}

void PictureBuilder::Keep(WideViewPoint p, Vertex at) {
    Segment(last_kept_, p);
    last_kept_ = p;
    AddDot(p);
    RecordKept(at);
}

void PictureBuilder::Record(std::vector<Vertex>& into, std::size_t most,
                            std::vector<LineShapes::Span>* shapes) {
    into.clear();
    record_ = &into;
    record_most_ = most;
    record_shapes_ = shapes;
    if (shapes != nullptr) {
        shapes->clear();
    }
}

void PictureBuilder::RecordKept(Vertex at) {
    if (record_ == nullptr) {
        return;
    }
    if (record_->size() == record_most_) {
        record_->clear();
        record_->shrink_to_fit();
        record_ = nullptr;
        return;
    }
    record_->push_back(at);
}

void PictureBuilder::Segment(WideViewPoint from, WideViewPoint to) {
    const std::optional<Cut> cut = IsNear(from) && IsNear(to)
                                       ? CutSegment<double>(clip_, Narrow(from), Narrow(to))
                                       : CutSegment<long double>(clip_, from, to);
    if (!cut) {
        piece_open_ = false;
        return;
    }
    const auto [start, end, cut_start, cut_end] = *cut;
    if (!piece_open_ || cut_start) {
        FlushPiece();
        piece_.push_back(start);
    }
    piece_.push_back(end);
    if (piece_.size() == kMostPiecePoints) {
        FlushPiece();
        piece_.push_back(end);
    }
    piece_open_ = !cut_end;

    // Arrowheads at the middle of long segments, spread along the path.
    const double length = std::hypot(end.x - start.x, end.y - start.y);
    since_arrow_ += length / 2;
    if (length >= style::kShortestArrowSegment * pixel_ratio_ && arrows_ < style::kMostArrows &&
        (arrows_ == 0 || since_arrow_ >= style::kArrowSpacing * pixel_ratio_)) {
        const ViewPoint middle{(start.x + end.x) / 2, (start.y + end.y) / 2};
        if (Shows(middle, 0)) {
            // A piece is of one shape, which its arrowheads are drawn in.
            TellShape(shape_);
            sink_.Arrow(ArrowHead(middle, (end.x - start.x) / length, (end.y - start.y) / length,
                                  pixel_ratio_));
            ++arrows_;
            since_arrow_ = 0;
        }
    }
    since_arrow_ += length / 2;
}

void PictureBuilder::FlushPiece() {
    if (piece_.size() >= 2) {
        TellShape(shape_);
        sink_.Piece(piece_);
    }
    piece_.clear();
}

bool PictureBuilder::Shows(ViewPoint p, double reach) const {
    return p.x >= area_.left - reach && p.x <= area_.right + reach && p.y >= area_.top - reach &&
           p.y <= area_.bottom + reach;
}

bool PictureBuilder::Shows(WideViewPoint p, double reach) const {
    return p.x >= area_.left - reach && p.x <= area_.right + reach && p.y >= area_.top - reach &&
           p.y <= area_.bottom + reach;
}

// A grid of cells kDotSpacing wide holds the points that may carry a dot:
// a point only has to be compared with those of the cells around it; a
// cell of more than four is crowded, its points without dots, and keeps
// only the box around them, which a point beside it must stand kDotSpacing
// from.
void PictureBuilder::AddDot(WideViewPoint wide) {
    if (!Shows(wide, 0)) {
        return;
    }
    const ViewPoint p = Narrow(wide);
    const auto column = static_cast<std::size_t>((p.x - area_.left) / cell_size_);
    const auto row = static_cast<std::size_t>((p.y - area_.top) / cell_size_);
    const std::size_t number = std::min(row, rows_ - 1) * columns_ + std::min(column, columns_ - 1);
    std::uint32_t& slot = (*slots_)[number];
    if (slot == 0) {
        cells_.emplace_back().number = number;
        slot = static_cast<std::uint32_t>(cells_.size());
    }
    Cell& cell = cells_[slot - 1];
    cell.box = cell.count == 0
                   ? ViewRect{p.x, p.y, p.x, p.y}
                   : ViewRect{std::min(cell.box.left, p.x), std::min(cell.box.top, p.y),
                              std::max(cell.box.right, p.x), std::max(cell.box.bottom, p.y)};
    if (cell.Crowded()) {
        return;
    }
    const auto held = cell.points.begin() + std::min<std::size_t>(cell.count, cell.points.size());
    if (std::any_of(cell.points.begin(), held,
                    [p](const ViewPoint& q) { return q.x == p.x && q.y == p.y; })) {
        return;  // the same spot again: one dot
    }
    if (cell.count < cell.points.size()) {
        cell.points[cell.count] = p;
        cell.shapes[cell.count] = shape_;
    }
    ++cell.count;
}

void PictureBuilder::EmitDots() {
    // Row by row, as a picture has always given its dots.
    std::sort(cells_.begin(), cells_.end(),
              [](const Cell& a, const Cell& b) { return a.number < b.number; });
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        (*slots_)[cells_[i].number] = static_cast<std::uint32_t>(i + 1);
    }
    const double spacing2 = cell_size_ * cell_size_;
    for (const Cell& cell : cells_) {
        if (cell.Crowded()) {
            continue;
        }
        const std::size_t row = cell.number / columns_;
        const std::size_t column = cell.number % columns_;
        for (std::size_t i = 0; i < cell.count; ++i) {
            const ViewPoint p = cell.points[i];
            bool apart = true;
            for (std::size_t r = row == 0 ? 0 : row - 1; apart && r <= row + 1 && r < rows_; ++r) {
                for (std::size_t c = column == 0 ? 0 : column - 1;
                     apart && c <= column + 1 && c < columns_; ++c) {
                    const Cell* near = CellAt(c, r);
                    if (near == nullptr) {
                        continue;
                    }
                    if (near->Crowded()) {
                        // Crowded: apart if the box around its points is.
                        const double bx =
                            std::max({near->box.left - p.x, p.x - near->box.right, 0.0});
                        const double by =
                            std::max({near->box.top - p.y, p.y - near->box.bottom, 0.0});
                        apart = bx * bx + by * by >= spacing2;
                        continue;
                    }
                    for (std::size_t j = 0; apart && j < near->count; ++j) {
                        const ViewPoint q = near->points[j];
                        const double d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
                        apart = d2 == 0 || d2 >= spacing2;
                    }
                }
            }
            if (apart) {
                TellShape(cell.shapes[i]);
                sink_.Dot(p);
            }
        }
    }
}

void PictureBuilder::Finish(std::optional<Vertex> highlight) {
    if (left_out_) {
        Keep(Place(left_out_->x, left_out_->y), *left_out_);
        left_out_.reset();
    }
    FlushPiece();
    if (!first_) {
        return;
    }
    EmitDots();
    const WideViewPoint first = Place(first_->x, first_->y);
    if (Shows(first, (style::kFirstRingRadius + 2) * pixel_ratio_)) {
        sink_.First(Narrow(first));
    }
    const WideViewPoint last = Place(last_.x, last_.y);
    if (Shows(last, (style::kLastSquareHalf + 2) * pixel_ratio_)) {
        sink_.Last(Narrow(last));
    }
    if (highlight) {
        const WideViewPoint at = view_.ToWideView(highlight->x, highlight->y);
        if (Shows(at, (style::kHighlightRadius + 2) * pixel_ratio_)) {
            sink_.Highlight(Narrow(at));
        }
    }
}

void PictureCollector::Piece(std::span<const ViewPoint> points) {
    picture_.pieces.emplace_back(points.begin(), points.end());
    picture_.piece_shapes.push_back(shape_);
}
void PictureCollector::Arrow(const std::array<ViewPoint, 3>& head) {
    picture_.arrows.push_back(head);
    picture_.arrow_shapes.push_back(shape_);
}
void PictureCollector::Dot(ViewPoint at) {
    picture_.dots.push_back(at);
    picture_.dot_shapes.push_back(shape_);
}
void PictureCollector::Jump(ViewPoint from, ViewPoint to) {
    picture_.jumps.push_back({from, to});
}
void PictureCollector::First(ViewPoint at) {
    picture_.first = at;
}
void PictureCollector::Last(ViewPoint at) {
    picture_.last = at;
}
void PictureCollector::Highlight(ViewPoint at) {
    picture_.highlight = at;
}

PreviewPicture PictureOf(const std::vector<ShapePoint>& points, const ShapeView& view,
                         const ViewRect& area, std::optional<std::size_t> highlighted,
                         double pixel_ratio) {
    PreviewPicture picture;
    PictureCollector collector(picture);
    PictureBuilder builder(view, area, pixel_ratio, collector);
    for (const ShapePoint& p : points) {
        builder.Add(p.x, p.y);
    }
    std::optional<Vertex> highlight;
    if (highlighted && *highlighted < points.size()) {
        highlight = Vertex{points[*highlighted].x, points[*highlighted].y};
    }
    builder.Finish(highlight);
    return picture;
}

PicturePoints::PicturePoints(std::shared_ptr<const Shape> shape, const ShapeView& view,
                             std::shared_ptr<const KeptPoints> kept,
                             std::shared_ptr<const LineShapes> line_shapes)
    : shape_(std::move(shape)), view_(view), line_shapes_(std::move(line_shapes)) {
    if (line_shapes_ && line_shapes_->empty()) {
        line_shapes_.reset();
    }
    // The same scale: a mapping from the kept view that only moves; and
    // the same shapes.
    if (kept && shape_ && kept->shape.lock() == shape_ &&
        kept->line_shapes.lock() == line_shapes_) {
        const std::optional<ShapeView::Mapping> mapping = view.MappingFrom(kept->view);
        if (mapping && mapping->scale == 1) {
            kept_points_ = std::move(kept);
        }
    }
}

std::size_t PicturePoints::size() const {
    return kept_points_ ? kept_points_->points.size() : shape_ ? shape_->points.size() : 0;
}

namespace {

// Tells builder where each shape starts, as the points are added: spans are
// of places that only grow (a point's line, or its place among kept
// points), and places from `end` on are of no shape.
class ShapeStarts {
  public:
    ShapeStarts(const std::vector<LineShapes::Span>* spans, std::size_t end)
        : spans_(spans), end_(end) {
        next_ = spans_ == nullptr || spans_->empty() ? SIZE_MAX : spans_->front().first_line;
    }
    void At(std::size_t place, PictureBuilder& builder) {
        if (place < next_) [[likely]] {
            return;
        }
        std::uint32_t shape = style::kNoShape;
        if (place < end_) {
            while (span_ + 1 < spans_->size() && (*spans_)[span_ + 1].first_line <= place) {
                ++span_;
            }
            shape = (*spans_)[span_].shape;
            next_ = span_ + 1 < spans_->size() ? (*spans_)[span_ + 1].first_line : end_;
        } else {
            next_ = SIZE_MAX;
        }
        if (shape != shape_) {
            builder.StartShape(shape);
            shape_ = shape;
        }
    }

  private:
    const std::vector<LineShapes::Span>* spans_;
    std::size_t end_;
    std::size_t span_ = 0;
    std::size_t next_;
    std::uint32_t shape_ = style::kNoShape;
};

}  // namespace

std::shared_ptr<const KeptPoints> PicturePoints::AddTo(PictureBuilder& builder,
                                                       const std::atomic<bool>& cancel) const {
    // Adds every point and finishes, unless cancel is set meanwhile: looked
    // at now and then, since a look at an atomic per point would cost more
    // than the point.
    const auto add_all = [&builder, &cancel](const auto& points, ShapeStarts starts,
                                             const auto& place_of) {
        constexpr std::size_t kBetweenChecks = 4096;
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i % kBetweenChecks == 0 && cancel.load(std::memory_order_relaxed)) {
                return false;
            }
            starts.At(place_of(points, i), builder);
            builder.Add(points[i].x, points[i].y);
        }
        builder.Finish();
        return true;
    };
    const auto place_in_list = [](const auto&, std::size_t i) { return i; };
    if (kept_points_) {
        const ShapeStarts starts(line_shapes_ ? &kept_points_->shapes : nullptr,
                                 kept_points_->points.size());
        return add_all(kept_points_->points, starts, place_in_list) ? kept_points_ : nullptr;
    }
    if (!shape_) {
        builder.Finish();
        return nullptr;
    }
    auto kept = std::make_shared<KeptPoints>(KeptPoints{shape_, view_, {}, {}, line_shapes_});
    builder.Record(kept->points, shape_->points.size() / 4, line_shapes_ ? &kept->shapes : nullptr);
    const ShapeStarts starts(line_shapes_ ? &line_shapes_->spans() : nullptr,
                             line_shapes_ ? line_shapes_->lines() + 1 : 0);
    const auto line_of = [](const std::vector<ShapePoint>& points, std::size_t i) {
        return points[i].line;
    };
    if (!add_all(shape_->points, starts, line_of) || !builder.Recorded()) {
        return nullptr;
    }
    return kept;
}

std::optional<ShapeView::Mapping> StandInMapping(const std::shared_ptr<const Shape>& drawn,
                                                 const ShapeView& from,
                                                 const std::shared_ptr<const Shape>& wanted,
                                                 const ShapeView& to) {
    if (from == to) {
        return ShapeView::Mapping{1, 0, 0};
    }
    return drawn == wanted ? to.MappingFrom(from) : std::nullopt;
}

std::array<ViewPoint, 3> ArrowHead(ViewPoint at, double dx, double dy, double pixel_ratio) {
    const double half_length = style::kArrowLength / 2 * pixel_ratio;
    const double half_width = style::kArrowWidth / 2 * pixel_ratio;
    const ViewPoint back{at.x - dx * half_length, at.y - dy * half_length};
    return {{{at.x + dx * half_length, at.y + dy * half_length},
             {back.x - dy * half_width, back.y + dx * half_width},
             {back.x + dy * half_width, back.y - dx * half_width}}};
}

}  // namespace ase2heat::shape
