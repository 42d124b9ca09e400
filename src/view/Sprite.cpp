/*
 * Turns the text rows of a sprite into runs of equal colour and keeps the scenes' sprites as
 * function-local statics, so each is converted once and then shared by reference.
 */
#include "view/Sprite.h"

#include "view/Sprites.h"

namespace furrowkin {

Sprite::Sprite(std::span<const std::string_view> rows, const Palette& palette)
    : m_rowCount(int(rows.size())) {
    for (int r = 0; r < m_rowCount; ++r) {
        bool open = false;
        forEachPaintedCell(rows[std::size_t(r)], palette, [&](int column, std::uint32_t value) {
            if (open) {
                // A run grows only if this cell touches its end: after a run at column 3 of length
                // 2, column 5 joins, while column 6 starts a new one.
                Run& last = m_runs.back();
                if (last.column + last.length == column && last.value == value) {
                    ++last.length;
                    return;
                }
            }
            m_runs.push_back({r, column, 1, value});
            open = true;
        });
    }
}

const Sprite& Sprite::standingFarmer() {
    static const Sprite sprite(sprites::standingFarmer, sprites::farmerPalette);
    return sprite;
}

const Sprite& Sprite::head() {
    static const Sprite sprite(sprites::head, sprites::farmerPalette);
    return sprite;
}

const Sprite& Sprite::seatedBody() {
    static const Sprite sprite(sprites::seatedBody, sprites::farmerPalette);
    return sprite;
}

const Sprite& Sprite::fish() {
    static const Sprite sprite(sprites::fish, sprites::fishPalette);
    return sprite;
}

} // namespace furrowkin
