/*
 * Appends one record per drawing call, in order; fields a kind does not use keep their defaults.
 */
#include "platform/core/RecordingSurface.h"

namespace furrowkin {

RecordingSurface::RecordingSurface(double width, double height) : m_width(width), m_height(height) {
    // Up to 2048 calls are recorded before the list has to grow.
    m_calls.reserve(2048);
}

void RecordingSurface::fillRect(const RectF& rect, const Rgba& color) {
    Call& call = m_calls.emplace_back();
    call.kind = Call::Kind::fill;
    call.rect = rect;
    call.color = color;
}

void RecordingSurface::setAntialiasing(bool on) {
    Call& call = m_calls.emplace_back();
    call.kind = Call::Kind::antialiasing;
    call.antialiasing = on;
}

void RecordingSurface::drawText(const RectF& rect, std::string_view text, const FontSpec& font,
                                const Rgba& color, TextAlign align) {
    Call& call = m_calls.emplace_back();
    call.kind = Call::Kind::text;
    call.rect = rect;
    call.color = color;
    // Copied, since the caller's text may be gone when the record is read.
    call.text.assign(text);
    call.font = font;
    call.align = align;
}

} // namespace furrowkin
