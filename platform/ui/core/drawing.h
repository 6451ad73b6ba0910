// Drawing helpers for views that paint with Cairo and Pango: fonts, text with alignment and
// truncation, and images decoded with gdk-pixbuf.
//
// Fonts are sized in points, like every other length; a layout made for a view's cairo_t
// (which is scaled to the screen) renders at the screen's pixel density. Family names are
// resolved through fontconfig after a small alias table: "system" and "Helvetica" become
// "Liberation Sans", and fontconfig maps "Arial" to Liberation Sans, the metric-compatible font
// that tools/install-deps.sh installs (fonts-liberation).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"

namespace ui {

struct Font {
    // The family the screens call the system font.
    static constexpr const char* kSystemFamily = "Liberation Sans";
    static constexpr double kDefaultSize = 17.0;

    std::string family = kSystemFamily;
    double size = kDefaultSize;
    bool bold = false;

    static Font system(double size) { return {kSystemFamily, size, false}; }
    static Font boldSystem(double size) { return {kSystemFamily, size, true}; }
    static Font named(const std::string& family, double size, bool bold = false) {
        return {family, size, bold};
    }
    bool operator==(const Font&) const = default;

    // A new Pango description (free with pango_font_description_free) with the family after
    // the alias table and an absolute size in points.
    PangoFontDescription* description() const;
    // The family fontconfig actually gives for this font (for tests and logs).
    std::string resolvedFamily() const;
};

struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    LineBreak lineBreak = LineBreak::TruncateTail;
    // Lines at most; 0 means as many as the text needs (and the rectangle allows).
    int numberOfLines = 1;
};

struct PangoLayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using PangoLayoutPtr = std::unique_ptr<PangoLayout, PangoLayoutDeleter>;

// A layout of `text` (UTF-8) for `cr` with the style's font, alignment, wrapping and
// ellipsizing, `width` points wide (a width ≤ 0 lays the text out on unbounded lines). With
// a truncating style and numberOfLines 0, `height` (> 0) limits the lines instead.
PangoLayoutPtr makeTextLayout(cairo_t* cr, const std::string& text, const TextStyle& style,
                              double width, double height = 0);
// The size the text takes with the style inside `maxWidth` (≤ 0: unbounded), in points.
Size measureText(const std::string& text, const TextStyle& style, double maxWidth = 0);
// Draws the text into `rect`: aligned horizontally by the style, centred vertically when
// `centerVertically` (a label), else from the top. Text that does not fit is broken or
// shortened with an ellipsis as the style's lineBreak says.
void drawText(cairo_t* cr, const std::string& text, const Rect& rect, const TextStyle& style,
              bool centerVertically = true);

// Cairo path helpers.
void addRoundedRect(cairo_t* cr, const Rect& rect, double radius);
void setSourceColor(cairo_t* cr, const Color& color);
// Fills the current path with a vertical gradient, `top` at y = `y0` to `bottom` at y = `y1`.
// With `preserve` the path stays for a stroke of the outline.
void fillVerticalGradient(cairo_t* cr, double y0, double y1, const Color& top, const Color& bottom,
                          bool preserve = false);

// How many lines of `layout` show in a box `boxHeight` points high: at most `numberOfLines`
// (0: no limit), and none that ends below the box, but the first line always shows.
// `shownHeight`, when given, gets the bottom of the last line shown.
int visibleLineCount(PangoLayout* layout, int numberOfLines, double boxHeight,
                     double* shownHeight = nullptr);

// A decoded picture: a Cairo image surface (premultiplied ARGB32) with a scale (pixels per
// point) and the name it was loaded by. Immutable once made, so images can be made on any
// thread and handed to the main thread.
class Image {
  public:
    using Ptr = std::shared_ptr<const Image>;

    // resources/images/<name>, cached by name. "name" without an extension gets ".png". A
    // name with "@2x" before the extension has scale 2; when the screen's scale is 2 or more
    // and "<base>@2x.<ext>" exists, that file is taken instead of "<base>.<ext>". nullptr when
    // the file is missing or cannot be decoded (after one log line).
    static Ptr named(const std::string& name);
    // Any format gdk-pixbuf reads (PNG, JPEG, GIF, BMP, TIFF, ICO, CUR, XBM, ...). The
    // first frame of an animation. nullptr with `error` set on failure.
    static Ptr fromFile(const std::filesystem::path& path, std::string* error = nullptr);
    static Ptr fromData(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
    // Copies straight (non-premultiplied) RGBA or RGB rows.
    static Ptr fromRGBA(const uint8_t* data, int width, int height, int stride, bool hasAlpha,
                        double scale = 1.0);
    // Takes a reference on an ARGB32 surface.
    static Ptr fromSurface(cairo_surface_t* surface, double scale = 1.0,
                           std::string name = std::string());

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Size in points (pixels ÷ scale).
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    // The resource name or file name it was made from (empty for pictures made in code).
    const std::string& name() const { return name_; }
    cairo_surface_t* surface() const { return surface_; }

    // Paints the image scaled into `rect` with `alpha`.
    void draw(cairo_t* cr, const Rect& rect, double alpha = 1.0) const;
    // Aspect-fill scale and centred crop to `size` points (same scale as this image).
    Ptr scaledAndCropped(Size size) const;
    // The pixel at (x, y) as straight RGBA (for tests).
    Color pixel(int x, int y) const;
    bool writePNG(const std::filesystem::path& path) const;

    // Clears the named-image cache (tests that change the screen scale).
    static void clearCache();

  private:
    Image(cairo_surface_t* surface, double scale, std::string name);

    cairo_surface_t* surface_;
    int pixelWidth_;
    int pixelHeight_;
    double scale_;
    std::string name_;
};

}  // namespace ui
