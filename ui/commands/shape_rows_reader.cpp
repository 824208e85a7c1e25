#include "shape_rows_reader.hpp"

#include <exception>
#include <utility>

#include "file_source.hpp"
#include "native_file.hpp"
#include "stack_file.hpp"

namespace ase2heat::ui {

namespace {

// Thrown through the reading when it is given up, and caught where it began.
struct GivenUp {};

// source, looking at given_up before each read.
class GivingUpSource final : public ByteSource {
  public:
    GivingUpSource(ByteSource& source, const std::atomic<bool>& given_up)
        : source_(source), given_up_(given_up) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (given_up_.load()) {
            // A read started ahead into buffer is left, as the rules of
            // reading ahead ask, before the reading unwinds.
            source_.CancelRead();
            throw GivenUp{};
        }
        return source_.Read(buffer, size);
    }
    bool ReadsAhead() const override { return source_.ReadsAhead(); }
    void StartRead(char* buffer, std::size_t size) override { source_.StartRead(buffer, size); }
    void CancelRead() noexcept override { source_.CancelRead(); }

  private:
    ByteSource& source_;
    const std::atomic<bool>& given_up_;
};

}  // namespace

std::optional<std::vector<ShapeRow>> ReadShapeRowsUnlessGivenUp(ByteSource& source,
                                                                const std::atomic<bool>& given_up) {
    GivingUpSource giving_up(source, given_up);
    std::vector<ShapeRow> rows;
    try {
        ForEachShapeRow(
            giving_up, [&rows](ShapeRow row) { rows.push_back(std::move(row)); },
            StackInTemporaryFile());
    } catch (const GivenUp&) {
        return std::nullopt;
    }
    return rows;
}

void ShapeRowsReader::Start(std::uint64_t reading, std::string path) {
    Stop();
    given_up_.store(false);
    thread_ = native::StartThreadWithoutSignals(
        [this, reading, path = std::move(path)] { Read(reading, path); });
}

void ShapeRowsReader::Stop() {
    given_up_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ShapeRowsReader::Read(std::uint64_t reading, const std::string& path) {
    std::optional<std::vector<ShapeRow>> rows;
    try {
        FileSource source(path);
        rows = ReadShapeRowsUnlessGivenUp(source, given_up_);
    } catch (const std::exception&) {
        return;  // nothing offered for this file (see Deliver)
    }
    if (rows) {
        deliver_(reading, std::move(*rows));
    }
}

}  // namespace ase2heat::ui
