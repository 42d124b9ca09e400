#pragma once

#include "platform/core/Surface.h"

#include <string>
#include <vector>

namespace furrowkin {

/// A surface that draws nothing and keeps every call in order, so that tests and
/// benchmarks can see exactly what a draw pass asked for. Text layers are recorded as
/// the individual text calls they stand for.
class RecordingSurface final : public Surface {
public:
    struct Call {
        enum class Kind { fill, antialiasing, text };
        Kind kind = Kind::fill;
        RectF rect;                        ///< fill and text
        Rgba color;                        ///< fill and text
        bool antialiasing = false;         ///< antialiasing
        std::string text;                  ///< text
        FontSpec font;                     ///< text
        TextAlign align = TextAlign::left; ///< text
    };

    explicit RecordingSurface(double width = 260, double height = 250);

    void fillRect(const RectF& rect, const Rgba& color) override;
    void setAntialiasing(bool on) override;
    void drawText(const RectF& rect, std::string_view text, const FontSpec& font, const Rgba& color,
                  TextAlign align) override;
    double width() const override { return m_width; }
    double height() const override { return m_height; }

    const std::vector<Call>& calls() const { return m_calls; }
    /// Forgets the recorded calls but keeps their storage, for repeated passes.
    void clear() { m_calls.clear(); }

private:
    double m_width;
    double m_height;
    std::vector<Call> m_calls;
};

} // namespace furrowkin
