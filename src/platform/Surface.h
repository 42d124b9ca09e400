#pragma once

#include <string_view>

namespace furrowkin {

/// A colour with red, green, blue and alpha as fractions from 0 to 1.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

/// A rectangle in points (logical pixels), origin top-left, y downward.
struct RectF {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const RectF&, const RectF&) = default;
};

/// A font description: size in pixels, weight, and digits of equal width.
struct FontSpec {
    enum class Weight { regular, semibold, bold };
    double pixelSize = 13;
    Weight weight = Weight::regular;
    bool monospacedDigits = true;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class TextAlign { left, center };

/// The small drawing surface every scene draws through.
class Surface {
public:
    virtual ~Surface() = default;
    /// Fills a rectangle with a colour (source-over).
    virtual void fillRect(const RectF& rect, const Rgba& color) = 0;
    /// Switches antialiasing: off for cells, on for text.
    virtual void setAntialiasing(bool on) = 0;
    /// Draws UTF-8 text in a rectangle, vertically centred, with the given alignment.
    virtual void drawText(const RectF& rect, std::string_view text, const FontSpec& font,
                          const Rgba& color, TextAlign align) = 0;
    virtual double width() const = 0;
    virtual double height() const = 0;
};

} // namespace furrowkin
