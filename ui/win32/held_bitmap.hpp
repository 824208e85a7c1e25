#pragma once

#include <windows.h>

// A bitmap held from frame to frame, and its size, deleted with it.
class HeldBitmap {
  public:
    HeldBitmap() = default;
    ~HeldBitmap() { Take(nullptr, 0, 0); }
    HeldBitmap(const HeldBitmap&) = delete;
    HeldBitmap& operator=(const HeldBitmap&) = delete;

    // A bitmap of width by height (each at least 1) for dc: the one held
    // when it is of that size, so a frame of a large window allocates
    // nothing.
    HBITMAP For(HDC dc, int width, int height);
    // Holds taken instead, which is of taken_width by taken_height.
    void Take(HBITMAP taken, int taken_width, int taken_height);
    // Holds what other held, which then holds nothing.
    void TakeFrom(HeldBitmap& other);

    HBITMAP bitmap() const { return bitmap_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
