/*
 * Keeps one GDI bitmap at hand, made anew only when the size asked for changes and deleted when
 * another replaces it.
 */
#include "held_bitmap.hpp"

#include <algorithm>

HBITMAP HeldBitmap::For(HDC dc, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (bitmap_ == nullptr || width_ != width || height_ != height) {
        Take(::CreateCompatibleBitmap(dc, width, height), width, height);
    }
    return bitmap_;
}

void HeldBitmap::Take(HBITMAP taken, int taken_width, int taken_height) {
    if (bitmap_ != nullptr) {
        ::DeleteObject(bitmap_);
    }
    bitmap_ = taken;
    width_ = taken_width;
    height_ = taken_height;
}

void HeldBitmap::TakeFrom(HeldBitmap& other) {
    Take(other.bitmap_, other.width_, other.height_);
    // Cleared after the handover, or both destructors would delete the same bitmap.
    other.bitmap_ = nullptr;
    other.width_ = other.height_ = 0;
}
