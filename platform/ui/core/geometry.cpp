/*
 * Places content of a given size inside a rectangle by content mode, and translates between
 * enumeration values and their written names. Nothing here changes shared state, so calls may come
 * in any order. The parsers hand constant tables to one linear search, which writes its result
 * only on a match. The content-mode table is read in both directions, so a mode missing from it
 * can be neither parsed nor named correctly.
 */
#include "platform/ui/core/geometry.h"

#include <cstdio>
#include <utility>

namespace ui {

std::string toString(const Rect& r) {
    char buffer[128];
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06: the text is for reading,
    // not for restoring the exact rectangle. Four such numbers and the punctuation stay well
    // within the buffer.
    std::snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", r.x(), r.y(), r.width(), r.height());
    return buffer;
}

Rect contentRect(ContentMode mode, Size content, const Rect& bounds) {
    const double bw = bounds.width(), bh = bounds.height();
    const double cw = content.width, ch = content.height;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return bounds;
        case ContentMode::AspectFit:
        case ContentMode::AspectFill: {
            // Empty content has no aspect ratio and would divide by zero below, so it takes the
            // whole bounds.
            if (cw <= 0 || ch <= 0) return bounds;
            const double sx = bw / cw, sy = bh / ch;
            // Content of 200 x 100 in bounds of 100 x 100 gives sx 0.5 and sy 1. Fit takes 0.5,
            // giving 100 x 50 with 25 free above and below; fill takes 1, giving 200 x 100 that
            // overhangs by 50 on the left and right.
            const double s = mode == ContentMode::AspectFit ? std::min(sx, sy) : std::max(sx, sy);
            const double w = cw * s, h = ch * s;
            return {bounds.midX() - w / 2, bounds.midY() - h / 2, w, h};
        }
        default:
            break;
    }
    // The remaining modes keep the content's size and only place it.
    double x = bounds.midX() - cw / 2, y = bounds.midY() - ch / 2;
    // Both axes start centred and a case overrides just the axis it pins, so Top keeps the centred
    // x and Center needs no case. With bounds from 0 to 100, content 40 wide has x 30 when centred
    // and 60 for Right.
    switch (mode) {
        case ContentMode::Top:
            y = bounds.minY();
            break;
        case ContentMode::Bottom:
            y = bounds.maxY() - ch;
            break;
        case ContentMode::Left:
            x = bounds.minX();
            break;
        case ContentMode::Right:
            x = bounds.maxX() - cw;
            break;
        case ContentMode::TopLeft:
            x = bounds.minX();
            y = bounds.minY();
            break;
        case ContentMode::TopRight:
            x = bounds.maxX() - cw;
            y = bounds.minY();
            break;
        case ContentMode::BottomLeft:
            x = bounds.minX();
            y = bounds.maxY() - ch;
            break;
        case ContentMode::BottomRight:
            x = bounds.maxX() - cw;
            y = bounds.maxY() - ch;
            break;
        default:
            break;
    }
    return {x, y, cw, ch};
}

namespace {

const std::pair<const char*, ContentMode> kContentModes[] = {
    {"scaleToFill", ContentMode::ScaleToFill},
    {"aspectFit", ContentMode::AspectFit},
    {"aspectFill", ContentMode::AspectFill},
    {"redraw", ContentMode::Redraw},
    {"center", ContentMode::Center},
    {"top", ContentMode::Top},
    {"bottom", ContentMode::Bottom},
    {"left", ContentMode::Left},
    {"right", ContentMode::Right},
    {"topLeft", ContentMode::TopLeft},
    {"topRight", ContentMode::TopRight},
    {"bottomLeft", ContentMode::BottomLeft},
    {"bottomRight", ContentMode::BottomRight},
};

// Matching is exact and case-sensitive. On failure `out` is left untouched, so a caller's default
// survives an unknown name.
template <typename T, size_t N>
bool lookUp(const std::pair<const char*, T> (&table)[N], const std::string& name, T& out) {
    for (const auto& entry : table) {
        if (name == entry.first) {
            out = entry.second;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* contentModeName(ContentMode mode) {
    for (const auto& entry : kContentModes)
        if (entry.second == mode) return entry.first;
    // Reached just for a value absent from the table, so the caller gets a usable name and not
    // null.
    return "scaleToFill";
}

bool parseContentMode(const std::string& name, ContentMode& mode) {
    return lookUp(kContentModes, name, mode);
}

bool parseTextAlignment(const std::string& name, TextAlignment& alignment) {
    static const std::pair<const char*, TextAlignment> table[] = {
        {"left", TextAlignment::Left},
        {"center", TextAlignment::Center},
        {"right", TextAlignment::Right},
    };
    return lookUp(table, name, alignment);
}

bool parseLineBreak(const std::string& name, LineBreak& mode) {
    // The truncating modes have a short and a long spelling with the same result.
    static const std::pair<const char*, LineBreak> table[] = {
        {"wordWrap", LineBreak::WordWrap},
        {"charWrap", LineBreak::CharWrap},
        {"clip", LineBreak::Clip},
        {"head", LineBreak::TruncateHead},
        {"tail", LineBreak::TruncateTail},
        {"middle", LineBreak::TruncateMiddle},
        {"truncateHead", LineBreak::TruncateHead},
        {"truncateTail", LineBreak::TruncateTail},
        {"truncateMiddle", LineBreak::TruncateMiddle},
    };
    return lookUp(table, name, mode);
}

// Replaces `flag` with the value of one name; combining several names with | is left to the
// caller. "none" succeeds with 0, so the returned bool, not a zero flag, tells an unknown name.
bool parseAutoresizingFlag(const std::string& name, unsigned& flag) {
    static const std::pair<const char*, unsigned> table[] = {
        {"none", AutoresizingNone},
        {"flexibleLeftMargin", FlexibleLeftMargin},
        {"flexibleWidth", FlexibleWidth},
        {"flexibleRightMargin", FlexibleRightMargin},
        {"flexibleTopMargin", FlexibleTopMargin},
        {"flexibleHeight", FlexibleHeight},
        {"flexibleBottomMargin", FlexibleBottomMargin},
        {"flexibleSize", FlexibleSize},
        {"flexibleMargins", FlexibleMargins},
    };
    return lookUp(table, name, flag);
}

}  // namespace ui
