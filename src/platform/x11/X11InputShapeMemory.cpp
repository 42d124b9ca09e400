#include "platform/x11/X11InputShapeMemory.h"

namespace furrowkin::x11 {

void InputShapeMemory::reset(int rows) {
    m_envelope.reset(rows);
    m_recent.reset(rows);
}

bool InputShapeMemory::noteChangedRow(const ShapeOutline& exact, int y) {
    m_recent.uniteRow(exact, y);
    return m_envelope.uniteRow(exact, y);
}

bool InputShapeMemory::settle(const ShapeOutline& exact, std::int64_t nowSeconds) {
    bool changed = false;
    const int rows = exact.rows();
    if (m_restart) {
        // A new outline: the input shape is this frame's drawn pixels alone.
        for (int y = 0; y < rows; ++y) {
            changed |= !m_envelope.sameRow(exact, y);
            m_envelope.copyRow(exact, y);
            m_recent.copyRow(exact, y);
        }
        m_restart = false;
        m_lastShrink = nowSeconds;
    } else if (nowSeconds - m_lastShrink >= m_seconds) {
        // What the frames of the last while drew is all the input shape needs to hold.
        for (int y = 0; y < rows; ++y) {
            if (!m_envelope.sameRow(m_recent, y)) {
                m_envelope.copyRow(m_recent, y);
                changed = true;
            }
            m_recent.copyRow(exact, y);
        }
        m_lastShrink = nowSeconds;
    }
    return changed;
}

} // namespace furrowkin::x11
