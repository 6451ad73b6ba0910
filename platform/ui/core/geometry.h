// Geometry and small value types of the user interface. Every length is in points; a point is
// `Screen::scale()` pixels of the device screen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace ui {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}
    constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    constexpr Point operator*(double k) const { return {x * k, y * k}; }
    constexpr bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    constexpr bool operator==(const Size&) const = default;
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    constexpr bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr bool operator==(const Rect&) const = default;

    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr Point center() const { return {midX(), midY()}; }
    constexpr bool isEmpty() const { return size.isEmpty(); }

    // Half-open: the right and bottom edges are outside.
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() < maxX() && minX() < r.maxX() &&
               r.minY() < maxY() && minY() < r.maxY();
    }
    // The common part; an empty rectangle at the origin when there is none.
    Rect intersection(const Rect& r) const {
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    constexpr Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    constexpr Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    constexpr Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
                size.height - e.top - e.bottom};
    }
};

std::string toString(const Rect& r);

// Colours are straight (not premultiplied) RGBA with components from 0 to 1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}
    constexpr bool operator==(const Color&) const = default;

    static constexpr Color white(float w, float alpha = 1.0f) { return {w, w, w, alpha}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    static constexpr Color gray() { return white(0.5f); }
    static constexpr Color lightGray() { return white(2.0f / 3.0f); }
    static constexpr Color darkGray() { return white(1.0f / 3.0f); }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 1, 0, 1}; }
    // 0xRRGGBBAA.
    static constexpr Color rgba(uint32_t v) {
        return {((v >> 24) & 0xff) / 255.0f, ((v >> 16) & 0xff) / 255.0f,
                ((v >> 8) & 0xff) / 255.0f, (v & 0xff) / 255.0f};
    }

    constexpr Color withAlpha(float alpha) const { return {r, g, b, alpha}; }
    constexpr bool isClear() const { return a <= 0.0f; }
    constexpr bool isOpaque() const { return a >= 1.0f; }
};

// Autoresizing: which of a view's margins and sizes stretch when its superview's size
// changes. Combine with |; a view stores them as an unsigned mask.
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1u << 0,
    FlexibleWidth = 1u << 1,
    FlexibleRightMargin = 1u << 2,
    FlexibleTopMargin = 1u << 3,
    FlexibleHeight = 1u << 4,
    FlexibleBottomMargin = 1u << 5,
    FlexibleSize = FlexibleWidth | FlexibleHeight,
    FlexibleMargins =
        FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
};

// How a view's content (an image, the video picture, a drawn picture) is placed in its bounds.
enum class ContentMode {
    ScaleToFill,
    AspectFit,
    AspectFill,
    Redraw,  // like ScaleToFill, and the view is redrawn whenever its size changes
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// The rectangle that content of `contentSize` takes inside `bounds` for `mode`. It may reach
// outside the bounds (aspect fill, centre); clip to the bounds when drawing.
Rect contentRect(ContentMode mode, Size contentSize, const Rect& bounds);

enum class TextAlignment { Left, Center, Right };

// How text that does not fit is broken or shortened. The truncating modes keep one line and
// put an ellipsis at the head, the middle or the tail.
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// Names used by layout files and the automation dump ("aspectFit", "flexibleWidth", ...).
// The parsers answer false for an unknown name.
const char* contentModeName(ContentMode mode);
bool parseContentMode(const std::string& name, ContentMode& mode);
bool parseTextAlignment(const std::string& name, TextAlignment& alignment);
bool parseLineBreak(const std::string& name, LineBreak& mode);
bool parseAutoresizingFlag(const std::string& name, unsigned& flag);

}  // namespace ui
