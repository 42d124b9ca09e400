#pragma once

#include "platform/core/Surface.h"

#include <QRect>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace furrowkin {

/// One frame of the pet as the ordered list of draw calls its pass made, each with the
/// box of pixels it can touch. A frame is recorded once per redraw (the pass runs on
/// this surface instead of a painter), compared with the frame shown before it to find
/// what changed, and replayed onto a real surface for the damaged parts only.
///
/// Two frames give the same pixel at a point when the calls covering that point are the
/// same calls in the same order. The comparison pairs equal calls of both frames in
/// drawing order (a common subsequence); every call left unpaired in either frame marks
/// its box as damaged, so every pixel outside the damage is covered by the same calls in
/// the same order in both frames, and redrawing the damage alone gives the picture of a
/// whole redraw.
class FrameRecord final : public Surface {
public:
    struct Call {
        enum class Kind : std::uint8_t { fill, opaque, text, layers };
        Kind kind = Kind::fill;
        bool antialiasing = false; ///< the surface's switch when the call was made
        TextAlign align = TextAlign::left;
        std::uint32_t value = 0; ///< the colour value of an opaque fill
        RectF rect;              ///< fill or text rectangle
        Rgba color;              ///< fill or text colour
        FontSpec font;
        std::uint32_t textOffset = 0, textLength = 0;  ///< in the frame's text store
        std::uint32_t layerOffset = 0, layerCount = 0; ///< in the frame's layer store
        std::uint64_t hash = 0;
        QRect box; ///< the pixels the call can touch, in points, clipped to the frame
    };

    explicit FrameRecord(double width = 260, double height = 250);

    /// Forgets the calls (keeping their storage) and starts a frame of the given size.
    void reset(double width, double height);

    void fillRect(const RectF& rect, const Rgba& color) override;
    void fillOpaque(const RectF& rect, std::uint32_t value, const Rgba& color) override;
    void setAntialiasing(bool on) override { m_antialiasing = on; }
    void drawText(const RectF& rect, std::string_view text, const FontSpec& font, const Rgba& color,
                  TextAlign align) override;
    void drawTextLayers(std::span<const TextLayer> layers, std::string_view text,
                        const FontSpec& font, TextAlign align) override;
    double width() const override { return m_width; }
    double height() const override { return m_height; }

    const std::vector<Call>& calls() const { return m_calls; }
    bool empty() const { return m_calls.empty(); }

    /// Marks the calls recorded from now until endPart() as the part of the picture drawn
    /// for `key`, a value that alone decides what those calls are (the farm scene's
    /// pose). One part per frame; a reset forgets it.
    void beginPart(std::int64_t key);
    void endPart();
    /// Appends the part `other` recorded for `key`, as if it were drawn again here, and
    /// marks it as this frame's part. False (nothing appended) when `other` has no such
    /// part, is of another size, or drew its part from another antialiasing state.
    bool appendPart(const FrameRecord& other, std::int64_t key);
    /// Whether the surface's antialiasing is on, as the last call to setAntialiasing set it.
    bool antialiasing() const { return m_antialiasing; }

    /// Whether two calls (of this frame and of `other`'s) draw the same pixels.
    bool sameCall(const Call& mine, const FrameRecord& other, const Call& theirs) const;

    /// Calls `damaged(box)` for the box of every call of `before` or `after` that has no
    /// equal partner in the other frame in drawing order. Frames of different sizes
    /// damage their whole size. Allocates nothing.
    template <typename F>
    static void compare(const FrameRecord& before, const FrameRecord& after, F&& damaged);

    /// Replays, in order, the calls whose box meets `clip` onto a surface, switching its
    /// antialiasing as the recorded pass did. The caller clips the target to `clip`.
    void replay(Surface& target, const QRect& clip) const;
    /// The same for the calls whose box meets any of the rectangles; the caller clips
    /// the target to them.
    void replay(Surface& target, std::span<const QRect> clips) const;

    /// Draws the whole frame onto a surface.
    void replay(Surface& target) const { replay(target, QRect(0, 0, 1 << 20, 1 << 20)); }

    std::string_view text(const Call& call) const {
        return std::string_view(m_text).substr(call.textOffset, call.textLength);
    }
    std::span<const TextLayer> layers(const Call& call) const {
        return std::span<const TextLayer>(m_layers).subspan(call.layerOffset, call.layerCount);
    }

    /// How many calls ahead the comparison looks for a partner of a call.
    static constexpr std::size_t lookAhead = 96;

private:
    Call& add(Call::Kind kind, const RectF& rect);
    void finish(Call& call);
    std::uint32_t storeText(std::string_view text);
    /// The points text drawn in the rectangles can touch.
    QRect textBox(std::span<const RectF> rects, std::string_view text, const FontSpec& font,
                  TextAlign align) const;

    struct Part {
        std::int64_t key = 0;
        std::size_t begin = 0, end = 0; ///< calls [begin, end)
        std::size_t textBegin = 0, textEnd = 0, layerBegin = 0, layerEnd = 0;
        bool antialiasingBefore = false, antialiasingAfter = false;
        bool open = false, done = false;
    };

    double m_width;
    double m_height;
    bool m_antialiasing = false;
    Part m_part;
    std::vector<Call> m_calls;
    std::string m_text;
    std::vector<TextLayer> m_layers;
};

template <typename F>
void FrameRecord::compare(const FrameRecord& before, const FrameRecord& after, F&& damaged) {
    if (before.m_width != after.m_width || before.m_height != after.m_height) {
        damaged(QRect(0, 0, int(before.m_width) + 1, int(before.m_height) + 1));
        damaged(QRect(0, 0, int(after.m_width) + 1, int(after.m_height) + 1));
        return;
    }
    const std::vector<Call>& a = before.m_calls;
    const std::vector<Call>& b = after.m_calls;
    // Each call of the new frame looks for its partner among the next calls of the old
    // frame after the last paired one; skipped old calls and unpaired new calls are
    // damage. Pairs so found rise in both frames, which is all the argument above needs.
    std::size_t next = 0; // first old call not yet passed
    for (const Call& call : b) {
        std::size_t found = a.size();
        const std::size_t end = std::min(a.size(), next + lookAhead);
        for (std::size_t j = next; j < end; ++j) {
            if (a[j].hash == call.hash && after.sameCall(call, before, a[j])) {
                found = j;
                break;
            }
        }
        if (found == a.size()) {
            damaged(call.box);
            continue;
        }
        for (std::size_t j = next; j < found; ++j)
            damaged(a[j].box);
        next = found + 1;
    }
    for (std::size_t j = next; j < a.size(); ++j)
        damaged(a[j].box);
}

} // namespace furrowkin
