#pragma once

#include <atomic>

#include "byte_source.hpp"

namespace ase2heat::ui {

// Thrown through a reading when it is given up, and caught where it began.
struct GivenUp {};

// source, looking at given_up before each read: once it is set, the next
// read throws GivenUp, so a window that gives a worker's reading up waits
// at most one read for it.
class GivingUpSource final : public ByteSource {
  public:
    GivingUpSource(ByteSource& source, const std::atomic<bool>& given_up)
        : source_(source), given_up_(given_up) {}

    std::size_t Read(char* buffer, std::size_t size) override;
    bool ReadsAhead() const override { return source_.ReadsAhead(); }
    void StartRead(char* buffer, std::size_t size) override { source_.StartRead(buffer, size); }
    void CancelRead() noexcept override { source_.CancelRead(); }

  private:
    ByteSource& source_;
    const std::atomic<bool>& given_up_;
};

}  // namespace ase2heat::ui
