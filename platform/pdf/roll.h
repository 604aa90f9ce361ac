#pragma once
// One-page PDF documents for roll printers: a fixed paper width and a page as
// tall as what was put on it. Lines are laid out as they are added (text is
// shaped and wrapped with real fonts) and the page is drawn at the end, once
// its height is known. Cairo and Pango stay behind this header.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr double kPointsPerMm = 72.0 / 25.4;
inline constexpr double mm(double millimetres) { return millimetres * kPointsPerMm; }

enum class Align { Left, Center, Right };

// Fixed-width letters line columns up the way a thermal printer does; the
// proportional face is for the store's name.
struct Font {
    double size = 7;  // points
    bool bold = false;
    bool mono = true;
};

struct Cell {
    std::string text;  // UTF-8
    double width = 0;  // points; 0 takes what the other cells leave
    Align align = Align::Left;
    Font font{};
};

struct Margins {  // points
    double top = 0, bottom = 0, left = 0, right = 0;
};

struct Metadata {
    std::string title;
    std::string creator;
};

class RollDocument {
public:
    RollDocument(double pageWidth, Margins margins);
    ~RollDocument();
    RollDocument(const RollDocument&) = delete;
    RollDocument& operator=(const RollDocument&) = delete;

    // Height of the page so far, margins included.
    double pageHeight() const;

    // A paragraph across the content width, wrapped at word boundaries (or
    // inside a word too long for a line).
    void text(std::string_view utf8, Font font = {}, Align align = Align::Left);
    // Cells side by side, each wrapped within its own width; the row is as
    // tall as its tallest cell.
    void row(std::vector<Cell> cells);
    // A horizontal line across the content width.
    void rule(bool dashed = false, double weight = 0.5);
    // A line of `width` points, centred, as a place to sign on.
    void signatureLine(double width);
    void space(double points);
    // A PNG or JPEG picture, centred and scaled down (never up) to fit the
    // box. False, with nothing added, when the bytes are neither, or do not
    // decode.
    bool image(std::string_view encoded, double maxWidth, double maxHeight);

    // Draws the page and returns the PDF file's bytes. Throws pdf::Error.
    std::string render(const Metadata& metadata) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pdf
