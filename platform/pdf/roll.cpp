/*
 * Lays content out down a single page and draws it as a PDF at the end. The adding methods measure
 * their content, store an item at the running y and move y on by the height used; space() just
 * moves it. render() takes the page height from the final y and replays the items in the order
 * they were added, without changing them. Positions and sizes are in points from the top left
 * corner. Each document holds a Pango font map from a shared pool for its whole life, because its
 * stored layouts depend on it.
 */
#include "platform/pdf/roll.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <variant>

namespace pdf {

namespace {

struct LayoutDeleter {
    void operator()(PangoLayout* p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// x is the left edge of the cell, whatever its alignment: centring and right alignment happen
// inside the layout's own width.
struct Placed {
    LayoutPtr layout;
    double x = 0;
};

// One paragraph from text() or one whole row(); the layouts share the same top edge y.
struct TextItem {
    std::vector<Placed> layouts;
    double y = 0;
};

// y is the middle of the stroke, since Cairo spreads the line width evenly on both sides of the
// path.
struct LineItem {
    double x0 = 0, x1 = 0, y = 0, weight = 0.5;
    bool dashed = false;
};

// The surface keeps its full pixel size; scale is points per pixel and is applied when the page is
// drawn.
struct ImageItem {
    SurfacePtr surface;
    double x = 0, y = 0, scale = 1;
};

using Item = std::variant<TextItem, LineItem, ImageItem>;

// Space between the cells of a row, so a right-aligned figure never touches
// the text before it.
constexpr double kCellGap = 3;

// Borrows the encoded bytes, which must stay in place while Cairo reads. pos never passes size, so
// size - pos cannot wrap round.
struct PngSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

// Cairo expects exactly `length` bytes or an error. A file cut short therefore ends in an error
// status, which decodePng() turns into null.
cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* src = static_cast<PngSource*>(closure);
    if (src->size - src->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// PNG, through Cairo's own reader.
SurfacePtr decodePng(std::string_view encoded) {
    // Checked first, so that bytes of another kind go straight on to decodeJpeg().
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (encoded.size() < sizeof kSignature || std::memcmp(encoded.data(), kSignature, sizeof kSignature) != 0)
        return nullptr;
    PngSource src{reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size()};
    SurfacePtr surface(cairo_image_surface_create_from_png_stream(readPng, &src));
    // Cairo reports failure with an error surface rather than a null pointer, so the status has to
    // be asked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return surface;
}

// mgr must stay the first member: libjpeg hands back a pointer to it, which jpegFail() casts to
// the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's own handler would end the process, and error_exit must not return to the library, so
// this jumps back to decodeJpegInto().
[[noreturn]] void jpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// Warnings are swallowed, so a damaged picture that libjpeg can still get through counts as
// decoded.
void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// Decodes into `surface` (created here once the size is known). Plain C
// state only between setjmp and the jumps, so nothing is left undestroyed.
bool decodeJpegInto(const unsigned char* data, std::size_t size, cairo_surface_t** surface) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegFail;
    error.mgr.emit_message = jpegQuiet;
    error.mgr.output_message = jpegNoOutput;
    // Set before jpeg_create_decompress(), which can itself fail and jump. Any later libjpeg error
    // lands here too, with *surface perhaps already created; the caller releases it.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // Reading the header sets a default output colour space, so the choice of BGRX has to come
    // after it.
    jpeg_read_header(&info, TRUE);
    // Cairo's RGB24 is BGRX in memory on this platform's byte order.
    info.out_color_space = JCS_EXT_BGRX;
    // The output size is settled here, which is why the surface is created only afterwards.
    jpeg_start_decompress(&info);
    *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                          static_cast<int>(info.output_height));
    if (cairo_surface_status(*surface) != CAIRO_STATUS_SUCCESS) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Cairo wants a flush before its pixels are touched directly, and cairo_surface_mark_dirty()
    // once they have been changed.
    cairo_surface_flush(*surface);
    unsigned char* pixels = cairo_image_surface_get_data(*surface);
    const int stride = cairo_image_surface_get_stride(*surface);
    while (info.output_scanline < info.output_height) {
        // Rows are found by Cairo's stride, not by the width. The cast makes the product
        // std::size_t, so a large picture does not overflow int.
        JSAMPROW row = pixels + static_cast<std::size_t>(info.output_scanline) * stride;
        // Each call moves output_scanline on by the rows it read, which is what ends the loop.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(*surface);
    return true;
}

// JPEG, through libjpeg; the PDF then carries the original bytes instead of
// the decoded pixels.
SurfacePtr decodeJpeg(std::string_view encoded) {
    // A JPEG starts with the marker ff d8, and the ff after it opens the next marker.
    if (encoded.size() < 3 || static_cast<unsigned char>(encoded[0]) != 0xff ||
        static_cast<unsigned char>(encoded[1]) != 0xd8 || static_cast<unsigned char>(encoded[2]) != 0xff)
        return nullptr;
    cairo_surface_t* raw = nullptr;
    const bool ok = decodeJpegInto(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), &raw);
    // Takes ownership before the result is looked at, so a half-filled surface is released on
    // failure.
    SurfacePtr surface(raw);
    if (!ok) return nullptr;
    // The surface can outlive the caller's bytes, so it gets a copy of its own, which Cairo frees
    // with the surface. If there is no memory for it, the picture is still drawn from its pixels.
    auto* copy = static_cast<unsigned char*>(std::malloc(encoded.size()));
    if (copy) {
        std::memcpy(copy, encoded.data(), encoded.size());
        if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, copy, encoded.size(), std::free,
                                        copy) != CAIRO_STATUS_SUCCESS)
            std::free(copy);
    }
    return surface;
}

// Cairo delivers the PDF in pieces; they are joined in the order they come.
cairo_status_t writeToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

PangoAlignment pangoAlign(Align a) {
    switch (a) {
    case Align::Center: return PANGO_ALIGN_CENTER;
    case Align::Right: return PANGO_ALIGN_RIGHT;
    default: return PANGO_ALIGN_LEFT;
    }
}

// Font maps, each used by one document at a time. A font map learns its
// fonts on first use (tens of milliseconds); Pango's own per-thread map would
// pay that again on every connection, since each connection has a thread of
// its own. Pango objects are not for concurrent use, so a map is handed to
// one document for its whole life and comes back when it is destroyed; the
// pool grows to the most documents ever drawn at once.
std::mutex fontMapsMutex;
// Callers must hold fontMapsMutex. The vector is never destroyed, so a document that dies during
// process exit can still give its map back.
std::vector<PangoFontMap*>& idleFontMaps() {
    static auto* idle = new std::vector<PangoFontMap*>();  // lives as long as the process
    return *idle;
}

PangoFontMap* takeFontMap() {
    {
        std::lock_guard<std::mutex> lock(fontMapsMutex);
        auto& idle = idleFontMaps();
        // The map last given back goes out first. With none idle, the lock is released before a
        // new one is made, so other documents do not wait for that.
        if (!idle.empty()) {
            PangoFontMap* map = idle.back();
            idle.pop_back();
            return map;
        }
    }
    PangoFontMap* map = pango_cairo_font_map_new();
    if (!map) throw Error("no font map");
    return map;
}

void giveBackFontMap(PangoFontMap* map) {
    std::lock_guard<std::mutex> lock(fontMapsMutex);
    idleFontMaps().push_back(map);
}

}  // namespace

struct RollDocument::Impl {
    double width = 0;
    Margins margins;
    double y = 0;  // top of the next item
    std::vector<Item> items;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;

    Impl(double w, Margins m) : width(w), margins(m), y(m.top), fontMap(takeFontMap()) {
        context = pango_font_map_create_context(fontMap);
        if (!context) {
            // The destructor does not run when a constructor throws, so the map has to be returned
            // by hand here.
            giveBackFontMap(fontMap);
            throw Error("no font context");
        }
        // Points in, points out: the PDF's own unit, not a screen's 96 dpi.
        pango_cairo_context_set_resolution(context, 72);
        // Unhinted metrics: what is measured here is what the PDF shows at
        // any zoom and on the printer.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
    }
    ~Impl() {
        // Everything shaped with the font map goes before the map is free
        // for another document.
        items.clear();
        g_object_unref(context);
        giveBackFontMap(fontMap);
    }

    // Never less than one point, even when the margins are wider than the page.
    double contentWidth() const { return std::max(1.0, width - margins.left - margins.right); }

    // Builds a wrapped paragraph `w` points wide without placing it: text() and row() measure the
    // result and decide where it goes.
    LayoutPtr layout(std::string_view utf8, const Font& font, Align align, double w) const {
        LayoutPtr l(pango_layout_new(context));
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, font.mono ? "DejaVu Sans Mono" : "DejaVu Sans");
        pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        // Pango counts in 1/1024 units, so 7 points become 7168.
        pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
        pango_layout_set_font_description(l.get(), desc);
        pango_font_description_free(desc);
        // row() can ask for a negative width, and Pango takes -1 as no wrapping at all; the floor
        // of one point keeps wrapping on.
        pango_layout_set_width(l.get(), static_cast<int>(std::max(1.0, w) * PANGO_SCALE));
        pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(l.get(), pangoAlign(align));
        // Database texts may hold bytes that are not UTF-8; Pango would
        // refuse the whole text, so those bytes become replacement marks.
        gchar* valid = g_utf8_make_valid(utf8.empty() ? "" : utf8.data(), static_cast<gssize>(utf8.size()));
        pango_layout_set_text(l.get(), valid, -1);
        // Pango has made its own copy of the text by now.
        g_free(valid);
        return l;
    }

    // Uses the logical size, line spacing included, so an empty text still takes up one line. A
    // height of 14336 units is 14 points.
    static double heightOf(PangoLayout* l) {
        int w = 0, h = 0;
        pango_layout_get_size(l, &w, &h);
        return static_cast<double>(h) / PANGO_SCALE;
    }
};

RollDocument::RollDocument(double pageWidth, Margins margins)
    : impl_(std::make_unique<Impl>(pageWidth, margins)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
RollDocument::~RollDocument() = default;


// y started at the top margin, so only the bottom one is still to be added.
double RollDocument::pageHeight() const { return impl_->y + impl_->margins.bottom; }

void RollDocument::text(std::string_view utf8, Font font, Align align) {
    TextItem item;
    item.y = impl_->y;
    Placed p{impl_->layout(utf8, font, align, impl_->contentWidth()), impl_->margins.left};
    impl_->y += Impl::heightOf(p.layout.get());
    item.layouts.push_back(std::move(p));
    impl_->items.emplace_back(std::move(item));
}

// A first pass sums the fixed widths, a second places the cells. With 200 points of content and
// widths 40, 0, 60, 0, each open cell gets (200 - 100) / 2 = 50. An empty row adds nothing.
void RollDocument::row(std::vector<Cell> cells) {
    if (cells.empty()) return;
    const double total = impl_->contentWidth();
    double fixed = 0;
    int flexible = 0;
    for (const Cell& c : cells) {
        if (c.width > 0)
            fixed += c.width;
        else
            ++flexible;
    }
    // When the fixed cells already fill the row, the share is 0 and layout() gives the open cells
    // its one-point minimum.
    const double share = flexible ? std::max(0.0, total - fixed) / flexible : 0;

    TextItem item;
    item.y = impl_->y;
    double x = impl_->margins.left;
    double tallest = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const double w = c.width > 0 ? c.width : share;
        // The gap comes off the cell's own text width while x still moves by the full w, so
        // columns start where their widths say. The last cell keeps its full width and reaches the
        // margin.
        const double inner = i + 1 < cells.size() ? w - kCellGap : w;
        Placed p{impl_->layout(c.text, c.font, c.align, inner), x};
        tallest = std::max(tallest, Impl::heightOf(p.layout.get()));
        item.layouts.push_back(std::move(p));
        x += w;
    }
    impl_->y += tallest;
    impl_->items.emplace_back(std::move(item));
}

// Leaves 2 points clear on either side of the line. At weight 0.5 its middle is at y + 2.25 and y
// moves on by 4.5.
void RollDocument::rule(bool dashed, double weight) {
    const double y = impl_->y + 2 + weight / 2;
    impl_->items.emplace_back(
        LineItem{impl_->margins.left, impl_->margins.left + impl_->contentWidth(), y, weight, dashed});
    impl_->y += 4 + weight;
}

// With 200 points of content, a width of 120 starts 40 points in from the left margin. No room to
// write in is added above the line; that takes a call to space() first.
void RollDocument::signatureLine(double width) {
    const double w = std::min(width, impl_->contentWidth());
    const double x0 = impl_->margins.left + (impl_->contentWidth() - w) / 2;
    impl_->items.emplace_back(LineItem{x0, x0 + w, impl_->y + 0.5, 0.6, false});
    impl_->y += 2;
}

// A negative amount is ignored, so later items cannot climb over earlier ones.
void RollDocument::space(double points) { impl_->y += std::max(0.0, points); }

bool RollDocument::image(std::string_view encoded, double maxWidth, double maxHeight) {
    SurfacePtr surface = decodePng(encoded);
    if (!surface) surface = decodeJpeg(encoded);
    if (!surface) return false;
    const int w = cairo_image_surface_get_width(surface.get());
    const int h = cairo_image_surface_get_height(surface.get());
    if (w <= 0 || h <= 0) return false;

    const double boxW = std::min(maxWidth, impl_->contentWidth());
    // One pixel takes at most one point. A 400 by 200 picture in a box of 180 by 60 gets min(1,
    // 0.45, 0.3) = 0.3 and is drawn 120 by 60.
    const double scale = std::min({1.0, boxW / w, maxHeight / h});
    ImageItem item;
    item.scale = scale;
    item.x = impl_->margins.left + (impl_->contentWidth() - w * scale) / 2;
    item.y = impl_->y;
    item.surface = std::move(surface);
    impl_->y += h * scale;
    impl_->items.emplace_back(std::move(item));
    return true;
}

std::string RollDocument::render(const Metadata& metadata) const {
    // Declared before the surface so that it is destroyed after it: Cairo may still write to it
    // when an exception closes the surface.
    std::string out;
    SurfacePtr surface(
        cairo_pdf_surface_create_for_stream(writeToString, &out, impl_->width, pageHeight()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw Error(cairo_status_to_string(cairo_surface_status(surface.get())));
    // Cairo refuses metadata that is not UTF-8, and the document with it.
    auto setMetadata = [&](cairo_pdf_metadata_t key, const std::string& value) {
        // An empty value leaves the entry unset.
        if (value.empty()) return;
        gchar* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
        cairo_pdf_surface_set_metadata(surface.get(), key, valid);
        g_free(valid);
    };
    setMetadata(CAIRO_PDF_METADATA_TITLE, metadata.title);
    setMetadata(CAIRO_PDF_METADATA_CREATOR, metadata.creator);

    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const Item& item : impl_->items) {
        if (const auto* t = std::get_if<TextItem>(&item)) {
            for (const Placed& p : t->layouts) {
                cairo_move_to(cr, p.x, t->y);
                pango_cairo_show_layout(cr, p.layout.get());
            }
        } else if (const auto* l = std::get_if<LineItem>(&item)) {
            // Save and restore keep the line width and dashes from reaching the items that follow.
            cairo_save(cr);
            cairo_set_line_width(cr, l->weight);
            if (l->dashed) {
                const double dash[] = {2.0, 1.5};
                cairo_set_dash(cr, dash, 2, 0);
            }
            cairo_move_to(cr, l->x0, l->y);
            cairo_line_to(cr, l->x1, l->y);
            cairo_stroke(cr);
            cairo_restore(cr);
        } else if (const auto* im = std::get_if<ImageItem>(&item)) {
            cairo_save(cr);
            // Moved before scaling, so that x and y stay in page points. The restore below also
            // brings back the black source for later text.
            cairo_translate(cr, im->x, im->y);
            cairo_scale(cr, im->scale, im->scale);
            cairo_set_source_surface(cr, im->surface.get(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    // Cairo keeps the first error and ignores later calls, so one look after the loop covers all
    // the drawing. It must come before the context is destroyed.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF; `out` is complete only after this.
    cairo_surface_finish(surface.get());
    const cairo_status_t finished = cairo_surface_status(surface.get());
    if (drawn != CAIRO_STATUS_SUCCESS) throw Error(cairo_status_to_string(drawn));
    if (finished != CAIRO_STATUS_SUCCESS) throw Error(cairo_status_to_string(finished));
    return out;
}

}  // namespace pdf
