// Screen geometry records shared by painters, hit tests and the automation runner.
#pragma once

#include <cstdint>

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

inline bool rectIsEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Inside when left <= x < right and top <= y < bottom; an empty rectangle is never hit.
inline bool rectContains(const Rect& r, Point p) {
    return !rectIsEmpty(r) && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

inline bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Largest rectangle of aspect w:h centred in r; r itself when w, h or r's size is not positive.
Rect fitRect(const Rect& r, int64_t w, int64_t h);
