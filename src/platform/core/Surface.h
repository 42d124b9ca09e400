#pragma once

#include <cstdint>
#include <span>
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

/// One copy of a text in a stack of copies: where it goes and in which colour.
struct TextLayer {
    RectF rect;
    Rgba color;
    friend bool operator==(const TextLayer&, const TextLayer&) = default;
};

/// The small drawing surface every scene draws through.
class Surface {
public:
    virtual ~Surface() = default;
    /// Fills a rectangle with a colour (source-over).
    virtual void fillRect(const RectF& rect, const Rgba& color) = 0;
    /// Fills a rectangle with an opaque colour given twice: as its value 0xRRGGBB and as
    /// `color`, which must be the value's bytes divided by 255 at full opacity. A surface
    /// that writes pixels can use the value as it is instead of converting the colour on
    /// every fill; the default fills `color`.
    virtual void fillOpaque(const RectF& rect, std::uint32_t value, const Rgba& color) {
        (void)value;
        fillRect(rect, color);
    }
    /// Switches antialiasing of shapes and text: off for cells, on for text.
    virtual void setAntialiasing(bool on) = 0;
    /// Draws UTF-8 text as one line laid out from the top of the rectangle (the first
    /// line's top is the rectangle's top), aligned horizontally as asked. Text wider than
    /// the rectangle is not clipped.
    virtual void drawText(const RectF& rect, std::string_view text, const FontSpec& font,
                          const Rgba& color, TextAlign align) = 0;
    /// Draws the same text once per layer, in order (an outline made of shifted dark
    /// copies under a light face). The default draws each layer with drawText; a surface
    /// may compose the stack once and reuse it while text, font and layers stay the same,
    /// as long as the pixels match drawing the layers one by one onto clear pixels.
    virtual void drawTextLayers(std::span<const TextLayer> layers, std::string_view text,
                                const FontSpec& font, TextAlign align) {
        for (const TextLayer& layer : layers)
            drawText(layer.rect, text, font, layer.color, align);
    }
    virtual double width() const = 0;
    virtual double height() const = 0;
};

} // namespace furrowkin
