/*
 * Converts a source line by line while following its scene structure, and reports which shape each
 * run of output lines came from. For each line read, the structure is advanced first, then the
 * innermost open shape is noted as owner, then the line is converted. Output passes through the
 * telling sink, which compares owners and announces a span before forwarding.
 */
#include "shape_spans.hpp"

#include <string>

#include "ase_line_reader.hpp"
#include "line_conversion.hpp"
#include "shape_listing.hpp"

namespace ase2heat {

namespace {

// Every shape is wanted: the structure is followed only for its facts.
class SpanScene final : public SceneEvents {
  public:
    explicit SpanScene(ShapeSpanEvents& events) : events_(events) {}
    bool GroupOpened(std::string_view, std::uint64_t, const StackedText&) override { return false; }
    void ShapeOpened(ShapeFacts& shape, bool) override {
        shape.chosen = true;
        shape.decided = true;
    }
    void ShapeNamed(ShapeFacts&) override {}
    void ShapeClosed(ShapeFacts& shape, const OpenGroups& groups) override {
        events_.ShapeClosed(shape, groups);
    }

  private:
    ShapeSpanEvents& events_;
};

}  // namespace

void SpanTellingSink::Write(std::string_view line) {
    // Both owners start out empty, so without the zero test a first line outside any shape would
    // start no span. Owners are compared only on a write: a shape that outputs nothing starts
    // none.
    if (written_ == 0 || owner != last_owner_) {
        events_.SpanStarts(written_ + 1, owner, scene_.Groups(), scene_.TakeGroupsKept());
        last_owner_ = owner;
    }
    ++written_;
    if (OutputBuffer* const buffer = sink_.buffer()) {
        // A buffer takes raw bytes, so the line end is added here; a function sink gets the bare
        // line.
        buffer->Write(line);
        buffer->Write("\r\n");
    } else {
        sink_(line);
    }
}

std::uint64_t ConvertTellingShapes(ByteSource& source, OutputLineSink sink, ShapeSpanEvents& events,
                                   bool group_names, StackRoom room) {
    SpanScene facts(events);
    SceneStructure scene(facts, {kShownNameBytes + 1, group_names}, room);
    AseLineReader reader(source, AseLineReader::kDefaultReadSize, scene.Condenser());
    SpanTellingSink telling(sink, events, scene);
    const auto write = [&telling](std::string_view line) { telling.Write(line); };
    line_conversion::FunctionOutput output{OutputLineSink(write)};
    std::uint64_t count = 0;
    reader.ForEachLine([&](std::string_view line, std::uint64_t separators) {
        const std::string_view converted = scene.Follow(line, separators);
        const ShapeFacts* const shape = scene.Innermost();
        // Set before ConvertLine, which calls Write, where owner is read.
        telling.owner =
            shape != nullptr ? std::optional<std::uint64_t>(shape->place) : std::nullopt;
        count += line_conversion::ConvertLine(converted, separators, output);
    });
    scene.Finish();
    return count;
}

}  // namespace ase2heat
