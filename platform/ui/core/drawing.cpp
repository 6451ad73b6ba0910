/*
 * Lays out, measures and draws text with Pango, fills paths with Cairo, and decodes pictures into
 * Cairo surfaces. Text starts from a TextStyle and goes through makeTextLayout for both measuring
 * and drawing, so the two agree on font, wrapping and ellipsis; visibleLineCount then decides
 * which lines drawText shows. Pictures from files, bytes or raw rows become premultiplied ARGB32
 * surfaces, which fromSurface wraps in an Image. Images loaded by name are shared through one map
 * guarded by a mutex, keyed by file name and screen scale.
 */
#include "platform/ui/core/drawing.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/ui/core/screen.h"

namespace ui {

namespace {

// Families the screens name that fontconfig may not know; mapped to what the setup installs.
const char* aliasFamily(const std::string& family) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"system", Font::kSystemFamily},        {"System", Font::kSystemFamily},
        {"Helvetica", Font::kSystemFamily},     {"Helvetica Neue", Font::kSystemFamily},
        {"HelveticaNeue", Font::kSystemFamily}, {"Arial", "Liberation Sans"},
        {"ArialMT", "Liberation Sans"},         {"Arial-BoldMT", "Liberation Sans"},
    };
    // The comparison is exact and case-sensitive: "Helvetica" has an alias, "helvetica" does not.
    for (const auto& a : aliases)
        if (family == a.first) return a.second;
    // Null means no alias, and description() then passes the family on unchanged.
    return nullptr;
}

// Measuring text needs a Cairo context; one small surface serves every measurement.
cairo_t* measuringContext() {
    static cairo_t* cr = [] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* c = cairo_create(s);
        // The context holds its own reference to the surface, so dropping this one leaves the
        // surface alive as long as the context.
        cairo_surface_destroy(s);
        return c;
    }();
    return cr;
}

// The wrapping modes fall to the default and get no ellipsis, so their layouts keep all the text;
// measureText and visibleLineCount cut the surplus lines instead.
PangoEllipsizeMode ellipsizeFor(LineBreak mode) {
    switch (mode) {
        case LineBreak::TruncateHead:
            return PANGO_ELLIPSIZE_START;
        case LineBreak::TruncateMiddle:
            return PANGO_ELLIPSIZE_MIDDLE;
        case LineBreak::TruncateTail:
            return PANGO_ELLIPSIZE_END;
        default:
            return PANGO_ELLIPSIZE_NONE;
    }
}

}  // namespace

// --- Fonts ------------------------------------------------------------------------------------

PangoFontDescription* Font::description() const {
    PangoFontDescription* d = pango_font_description_new();
    const char* alias = aliasFamily(family);
    pango_font_description_set_family(d, alias ? alias : family.c_str());
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is not multiplied by the font map's resolution, so 17 points becomes 17 *
    // 1024 = 17408 Pango units at whatever DPI. Sizes below 1, zero and negative ones included,
    // are raised to 1.
    pango_font_description_set_absolute_size(d, std::max(size, 1.0) * PANGO_SCALE);
    return d;
}

// Loads the font through the default Cairo font map and asks the loaded font for its own
// description, so the answer is the family really picked and not the one requested. The result is
// empty when no font can be loaded.
std::string Font::resolvedFamily() const {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* d = description();
    PangoFont* font = pango_font_map_load_font(map, context, d);
    std::string result;
    if (font) {
        PangoFontDescription* actual = pango_font_describe(font);
        // The family string belongs to the description, so it is copied before the description is
        // freed.
        if (const char* f = pango_font_description_get_family(actual)) result = f;
        pango_font_description_free(actual);
        g_object_unref(font);
    }
    pango_font_description_free(d);
    g_object_unref(context);
    return result;
}

// --- Text -------------------------------------------------------------------------------------

PangoLayoutPtr makeTextLayout(cairo_t* cr, const std::string& text, const TextStyle& style,
                              double width, double height) {
    PangoLayoutPtr layout(pango_cairo_create_layout(cr));
    PangoFontDescription* d = style.font.description();
    pango_layout_set_font_description(layout.get(), d);
    // The layout keeps its own copy of the description, so this one can go at once.
    pango_font_description_free(d);
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));

    switch (style.alignment) {
        case TextAlignment::Left:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
            break;
        case TextAlignment::Center:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
            break;
    }
    // Without a width the layout stays unbounded and breaks only at line ends in the text.
    // Ellipsizing needs a width too, which is why it is tested again below.
    if (width > 0) pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    // WORD_CHAR breaks between words and splits a word only when it is too wide for a line by
    // itself; CharWrap may split anywhere.
    pango_layout_set_wrap(layout.get(), style.lineBreak == LineBreak::CharWrap
                                            ? PANGO_WRAP_CHAR
                                            : PANGO_WRAP_WORD_CHAR);
    const PangoEllipsizeMode ellipsize = ellipsizeFor(style.lineBreak);
    if (width > 0 && ellipsize != PANGO_ELLIPSIZE_NONE) {
        pango_layout_set_ellipsize(layout.get(), ellipsize);
        // A negative height is a number of lines: the text is shortened to fit them.
        if (style.numberOfLines > 0 || height <= 0) {
            // A positive numberOfLines wins over the height. With neither given, the limit is one
            // line, so a truncating style with numberOfLines 0 measures as a single line in
            // measureText, which passes no height.
            pango_layout_set_height(layout.get(), -std::max(style.numberOfLines, 1));
        } else {
            pango_layout_set_height(layout.get(), static_cast<int>(height * PANGO_SCALE));
        }
    }
    return layout;
}

Size measureText(const std::string& text, const TextStyle& style, double maxWidth) {
    PangoLayoutPtr layout = makeTextLayout(measuringContext(), text, style, maxWidth);
    int w = 0, h = 0;
    pango_layout_get_size(layout.get(), &w, &h);
    double height = static_cast<double>(h) / PANGO_SCALE;
    // Wrapping modes put no line limit on the layout, so it can hold more lines than the style
    // allows and its full height would be too large.
    if (style.numberOfLines > 0 &&
        pango_layout_get_line_count(layout.get()) > style.numberOfLines) {
        // Only the first numberOfLines lines count: up to the top of the first one left out.
        PangoLayoutIter* it = pango_layout_get_iter(layout.get());
        for (int i = 0; i < style.numberOfLines; ++i) pango_layout_iter_next_line(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        height = static_cast<double>(logical.y) / PANGO_SCALE;
        pango_layout_iter_free(it);
    }
    // Rounding up to whole points keeps a box of this size from being a fraction too narrow, which
    // would wrap or shorten the text when it is drawn.
    return {std::ceil(static_cast<double>(w) / PANGO_SCALE), std::ceil(height)};
}

void setSourceColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void fillVerticalGradient(cairo_t* cr, double y0, double y1, const Color& top, const Color& bottom,
                          bool preserve) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(g, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(g, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    // The context takes its own reference to the pattern, so it is destroyed below. The gradient
    // stays the context's source afterwards, so a stroke of the preserved path must set its own
    // colour first.
    cairo_set_source(cr, g);
    if (preserve) {
        cairo_fill_preserve(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_pattern_destroy(g);
}

int visibleLineCount(PangoLayout* layout, int numberOfLines, double boxHeight,
                     double* shownHeight) {
    const int lineCount = pango_layout_get_line_count(layout);
    int visible = numberOfLines > 0 ? std::min(lineCount, numberOfLines) : lineCount;
    double height = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    for (int i = 0; i < visible; ++i) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        double bottom = static_cast<double>(logical.y + logical.height) / PANGO_SCALE;
        // Half a point of tolerance keeps a line that only just overruns through rounding: a
        // bottom of 40 still fits a box of 39.6. The test on i lets the first line show in a box
        // of any height.
        if (i > 0 && bottom > boxHeight + 0.5) {
            visible = i;
            break;
        }
        height = bottom;
        if (!pango_layout_iter_next_line(it)) break;
    }
    pango_layout_iter_free(it);
    if (shownHeight) *shownHeight = height;
    return visible;
}

void drawText(cairo_t* cr, const std::string& text, const Rect& rect, const TextStyle& style,
              bool centerVertically) {
    if (text.empty() || rect.width() <= 0) return;
    PangoLayoutPtr layout = makeTextLayout(cr, text, style, rect.width(), rect.height());
    // Lines that fall below the rectangle are dropped (truncating modes have shortened the
    // text already).
    const int lineCount = pango_layout_get_line_count(layout.get());
    double height = 0;
    const int visible = visibleLineCount(layout.get(), style.numberOfLines, rect.height(), &height);
    double y = rect.y();
    // Centres only the lines that show: 40 points of text in a 50 point box start 5 lower. Text
    // taller than the box gives a negative shift and overruns evenly at top and bottom.
    if (centerVertically) y += (rect.height() - height) / 2;
    cairo_save(cr);
    // The clip reaches one point above and below the rectangle, leaving glyph edges a little room;
    // the sides are cut exactly.
    cairo_rectangle(cr, rect.x(), rect.y() - 1, rect.width(), rect.height() + 2);
    cairo_clip(cr);
    setSourceColor(cr, style.color);
    // When all lines fit, Pango draws the layout in one call from its top left corner. Otherwise
    // the lines are drawn one by one, since a layout cannot be shown in part.
    if (visible >= lineCount) {
        cairo_move_to(cr, rect.x(), y);
        pango_cairo_show_layout(cr, layout.get());
    } else {
        PangoLayoutIter* it = pango_layout_get_iter(layout.get());
        for (int i = 0; i < visible; ++i) {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            int baseline = pango_layout_iter_get_baseline(it);
            // A single line is placed by its baseline, not its top. logical.x carries the offset
            // from centre or right alignment, which would be lost if each line began at the
            // rectangle's left edge.
            cairo_move_to(cr, rect.x() + static_cast<double>(logical.x) / PANGO_SCALE,
                          y + static_cast<double>(baseline) / PANGO_SCALE);
            pango_cairo_show_layout_line(cr, line);
            if (!pango_layout_iter_next_line(it)) break;
        }
        pango_layout_iter_free(it);
    }
    cairo_restore(cr);
}

void addRoundedRect(cairo_t* cr, const Rect& r, double radius) {
    // The radius is held to half the shorter side so that the arcs cannot overlap: a 100 by 20
    // rectangle with radius 15 gets 10 and becomes a capsule.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Starting a new sub-path stops Cairo from joining the current point to the first arc with a
    // stray line.
    cairo_new_sub_path(cr);
    // With y pointing down, growing angles run clockwise. The corners go top right, bottom right,
    // bottom left, top left; Cairo joins successive arcs with straight sides, and closing the path
    // adds the top edge.
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// --- Images -----------------------------------------------------------------------------------

namespace {

// Guards every access to cache(); it is held for the map operation only, never while a file is
// decoded.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
// Never destroyed: a worker may still be warming the cache while the process exits.
std::map<std::string, Image::Ptr>& cache() {
    static auto* c = new std::map<std::string, Image::Ptr>;
    return *c;
}

// Copies the pixels into a new surface that the caller must destroy. Returns null for samples that
// are not 8 bits, for fewer than three channels, or when the surface cannot be made.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are touched directly and mark_dirty afterwards, so
    // that it does not go on using stale contents.
    cairo_surface_flush(s);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        // Rows are found by stride because they may be padded; the cast to size_t keeps the
        // product from overflowing an int in large pictures.
        const guchar* p = src + static_cast<size_t>(y) * stride;
        uint32_t* q = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, p += channels) {
            uint32_t a = alpha ? p[3] : 255;
            // Cairo wants premultiplied colour in native-endian 0xAARRGGBB words.
            uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255,
                     b = (p[2] * a + 127) / 255;
            q[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

Image::Ptr fromPixbuf(GdkPixbuf* pixbuf, double scale, std::string name) {
    // Pictures from cameras carry their orientation in a tag; show them upright.
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(pixbuf);
    cairo_surface_t* s = surfaceFromPixbuf(upright ? upright : pixbuf);
    if (upright) g_object_unref(upright);
    if (!s) return nullptr;
    auto image = Image::fromSurface(s, scale, std::move(name));
    // The Image has taken its own reference, so the one from creation is released here.
    cairo_surface_destroy(s);
    return image;
}

}  // namespace

// Expects an image surface, which fromSurface has checked. A scale of zero or less becomes 1,
// because size() divides by it.
Image::Image(cairo_surface_t* surface, double scale, std::string name)
    : surface_(cairo_surface_reference(surface)),
      pixelWidth_(cairo_image_surface_get_width(surface)),
      pixelHeight_(cairo_image_surface_get_height(surface)),
      scale_(scale > 0 ? scale : 1.0),
      name_(std::move(name)) {}

Image::~Image() {
    cairo_surface_destroy(surface_);
}

// Shares the surface instead of copying it, so the caller must not draw on it afterwards. Other
// formats are refused because pixel() reads 32-bit ARGB words.
Image::Ptr Image::fromSurface(cairo_surface_t* surface, double scale, std::string name) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return Ptr(new Image(surface, scale, std::move(name)));
}

Image::Ptr Image::fromFile(const std::filesystem::path& path, std::string* error) {
    GError* err = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &err);
    if (!pixbuf) {
        if (error) *error = err ? err->message : "cannot read " + path.string();
        if (err) g_error_free(err);
        return nullptr;
    }
    auto image = fromPixbuf(pixbuf, 1.0, path.filename().string());
    g_object_unref(pixbuf);
    if (!image && error) *error = "unsupported pixel layout in " + path.string();
    return image;
}

Image::Ptr Image::fromData(const std::vector<uint8_t>& bytes, std::string* error) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err) &&
              gdk_pixbuf_loader_close(loader, &err);
    Ptr image;
    if (ok) {
        // The loader owns this pixbuf, so it is not released here; fromPixbuf copies the pixels
        // before the loader goes.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            image = fromPixbuf(pixbuf, 1.0, std::string());
    } else {
        // No error is collected here, so err keeps the message of the step that failed first.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (!image && error) *error = err ? err->message : "cannot decode the picture";
    if (err) g_error_free(err);
    g_object_unref(loader);
    return image;
}

// `stride` counts bytes from one row to the next and must cover the pixels: at least 30 for ten
// RGB pixels, 40 for RGBA. Rows without alpha become opaque.
Image::Ptr Image::fromRGBA(const uint8_t* data, int width, int height, int stride, bool hasAlpha,
                           double scale) {
    if (!data || width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    const int channels = hasAlpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = data + static_cast<size_t>(y) * stride;
        uint32_t* q = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < width; ++x, p += channels) {
            uint32_t a = hasAlpha ? p[3] : 255;
            uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255,
                     b = (p[2] * a + 127) / 255;
            q[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    auto image = fromSurface(s, scale);
    cairo_surface_destroy(s);
    return image;
}

Image::Ptr Image::named(const std::string& requested) {
    if (requested.empty()) return nullptr;
    std::filesystem::path rel(requested);
    if (!rel.has_extension()) rel += ".png";
    const double screenScale = Screen::main().scale();
    // The scale belongs in the key because one name can lead to different files on different
    // screens. "icon" on a screen of scale 2 is stored as "icon.png#2.000000".
    const std::string key = rel.string() + "#" + std::to_string(screenScale);
    {
        std::lock_guard<std::mutex> lock(cacheMutex());
        auto it = cache().find(key);
        if (it != cache().end()) return it->second;
    }
    std::string stem = rel.stem().string();
    const std::string ext = rel.extension().string();
    const std::filesystem::path dir = rel.parent_path();
    double scale = 1.0;
    std::filesystem::path file = foundation::resourcePath("images/" + rel.string());
    // A name that already says "@2x" is loaded as written, at scale 2 on any screen. The length
    // test requires something before the suffix.
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) {
        scale = 2.0;
    } else if (screenScale >= 2.0) {
        std::filesystem::path sharper =
            foundation::resourcePath("images/" + (dir / (stem + "@2x" + ext)).string());
        std::error_code ec;
        // The error_code overload reports failure as false instead of throwing, so the plain file
        // is used.
        if (std::filesystem::exists(sharper, ec)) {
            file = sharper;
            scale = 2.0;
        }
    }
    std::string error;
    GError* err = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &err);
    Ptr image;
    if (pixbuf) {
        image = fromPixbuf(pixbuf, scale, requested);
        g_object_unref(pixbuf);
    }
    if (!image) {
        // Failures are not cached, so each later request tries the file again and logs again.
        foundation::log("ui: cannot load image \"%s\": %s", requested.c_str(),
                        err ? err->message : "unsupported pixel layout");
        if (err) g_error_free(err);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(cacheMutex());
    // The lock was free during decoding, so two threads may load the same picture; the later one
    // replaces the entry, and both pointers stay valid.
    cache()[key] = image;
    return image;
}

void Image::clearCache() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    // Images still held elsewhere survive, since the map drops only its own shared pointers.
    cache().clear();
}

void Image::draw(cairo_t* cr, const Rect& rect, double alpha) const {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    // The clip is essential: painting fills the whole clip region, and the padded edges set below
    // would otherwise spread beyond the rectangle.
    cairo_clip(cr);
    cairo_translate(cr, rect.x(), rect.y());
    // Maps surface pixels to the rectangle: 100 pixels across 50 points gives 0.5. The image's own
    // scale_ plays no part. Translating first keeps the origin in the caller's units.
    cairo_scale(cr, rect.width() / pixelWidth_, rect.height() / pixelHeight_);
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Filter and extend belong to the pattern that cairo_set_source_surface has just made, so they
    // must be set after it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Padding keeps the edges of a stretched picture from fading into transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    if (alpha >= 1.0) {
        cairo_paint(cr);
    } else {
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

Image::Ptr Image::scaledAndCropped(Size target) const {
    // The target is in points: 40 by 30 at scale 2 makes 80 by 60 pixels. At least one pixel is
    // kept per side, as an empty surface could not hold a picture.
    const int w = std::max(1, static_cast<int>(std::lround(target.width * scale_)));
    const int h = std::max(1, static_cast<int>(std::lround(target.height * scale_)));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    Rect r =
        contentRect(ContentMode::AspectFill, Size(pixelWidth_, pixelHeight_), Rect(0, 0, w, h));
    // Whatever part of the filled rectangle lies outside the new surface is cut off, which does
    // the cropping.
    draw(cr, r);
    cairo_destroy(cr);
    auto image = fromSurface(s, scale_, name_);
    cairo_surface_destroy(s);
    return image;
}

Color Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return Color::clear();
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    uint32_t v = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
    const float a = ((v >> 24) & 0xff) / 255.0f;
    // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
    // division by zero.
    if (a <= 0) return Color::clear();
    // Dividing by alpha undoes the premultiplying: red stored as 100 at alpha 128 gives 100 / 128,
    // about 0.78.
    return {((v >> 16) & 0xff) / 255.0f / a, ((v >> 8) & 0xff) / 255.0f / a,
            (v & 0xff) / 255.0f / a, a};
}

bool Image::writePNG(const std::filesystem::path& path) const {
    // Writes the full pixel size without the scale, so reading the file back with fromFile gives
    // an image of scale 1.
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ui
