/*
 * Records a draw pass as a list of calls instead of painting it, so a later step can compare two
 * frames and repaint only some rectangles. A draw method stores its call with the current
 * antialiasing flag, works out the box of points it can touch, and ends in finish, which hashes
 * the call and cuts the box to the frame. Texts and layers live in stores shared by the whole
 * record, and calls refer to them by offset and length. One marked run of calls, the part, can be
 * copied from another record by key. replay sends the calls that meet given rectangles to a real
 * surface, in recorded order.
 */
#include "view/FrameRecord.h"

#include "platform/qt/TextLayerCache.h"

#include <QString>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace furrowkin {
namespace {

/// Glyph ink may stand out of a text's rectangle by this many points at the top, the
/// bottom and the leading side (antialiased edges, accents, the outline copies).
constexpr int textInkMargin = 3;

// The current hash is shifted into the sum, so the result depends on the order of the values;
// overloads must feed their fields in a fixed order.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash;
}

// Feeds the bit pattern, without rounding, so even a tiny move of a rectangle changes the input;
// 0.0 and -0.0 also count as different.
std::uint64_t mix(std::uint64_t hash, double value) {
    return mix(hash, std::bit_cast<std::uint64_t>(value));
}

std::uint64_t mix(std::uint64_t hash, const RectF& r) {
    return mix(mix(mix(mix(hash, r.x), r.y), r.width), r.height);
}

std::uint64_t mix(std::uint64_t hash, const Rgba& c) {
    return mix(mix(mix(mix(hash, c.r), c.g), c.b), c.a);
}

std::uint64_t mix(std::uint64_t hash, std::string_view text) {
    // Bytes are read as unsigned so that those of a multi-byte UTF-8 character are not
    // sign-extended into the upper bits.
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001B3ull;
    return mix(hash, std::uint64_t(text.size()));
}

/// The whole points a rectangle can touch: its edges rounded outward, one more point
/// around a rectangle off the point grid (the raster engine rounds such edges).
QRect outward(const RectF& r) {
    // For {2.5, 3, 4, 2} the rounded edges are 2, 3, 7 and 5; the left edge is off the grid, so
    // every side grows by one and the result spans points 1 to 7 across and 2 to 5 down. {2, 3, 4,
    // 2} lies on the grid and stays 4 by 2.
    const double left = std::floor(r.x), top = std::floor(r.y);
    const double right = std::ceil(r.x + r.width), bottom = std::ceil(r.y + r.height);
    const bool whole =
        left == r.x && top == r.y && right == r.x + r.width && bottom == r.y + r.height;
    const double grow = whole ? 0 : 1;
    // Converting a double that an int cannot hold is undefined, so the edges are limited first.
    const double limit = 1 << 20;
    const auto clamp = [limit](double v) { return std::fmax(-limit, std::fmin(limit, v)); };
    const int x0 = int(clamp(left - grow)), y0 = int(clamp(top - grow));
    const int x1 = int(clamp(right + grow)), y1 = int(clamp(bottom + grow));
    // QRect's corner constructor takes the last point inside, hence the -1 on the exclusive right
    // and bottom edges.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

} // namespace

FrameRecord::FrameRecord(double width, double height) : m_width(width), m_height(height) {
    m_calls.reserve(1024);
    m_text.reserve(256);
    m_layers.reserve(32);
}

// Clearing keeps the vectors' capacity, so a record reused for frame after frame seldom allocates.
// The part is dropped too, since its indices point into the cleared stores.
void FrameRecord::reset(double width, double height) {
    m_width = width;
    m_height = height;
    m_antialiasing = false;
    m_part = Part();
    m_calls.clear();
    m_text.clear();
    m_layers.clear();
}

// The reference is good only until the next call is appended, because m_calls may then move its
// elements. The caller fills in the remaining fields and passes it to finish.
FrameRecord::Call& FrameRecord::add(Call::Kind kind, const RectF& rect) {
    Call& call = m_calls.emplace_back();
    call.kind = kind;
    call.antialiasing = m_antialiasing;
    call.rect = rect;
    return call;
}

// Must come last, once the box and every field of the call are set. The hash takes the text and
// layers by content, not by offset, so equal calls in two records hash alike wherever their data
// is stored. An opaque call is hashed by its value, the others by their colour.
void FrameRecord::finish(Call& call) {
    std::uint64_t h = mix(std::uint64_t(call.kind) << 1 | std::uint64_t(call.antialiasing),
                          std::uint64_t(call.align));
    h = mix(h, call.rect);
    if (call.kind == Call::Kind::opaque) {
        h = mix(h, std::uint64_t(call.value));
    } else {
        h = mix(h, call.color);
    }
    if (call.kind == Call::Kind::text || call.kind == Call::Kind::layers) {
        h = mix(mix(mix(h, call.font.pixelSize), std::uint64_t(call.font.weight)),
                std::uint64_t(call.font.monospacedDigits));
        h = mix(h, text(call));
        for (const TextLayer& layer : layers(call))
            h = mix(mix(h, layer.rect), layer.color);
    }
    call.hash = h;
    // A call wholly outside the frame ends with an empty box, which replay skips.
    call.box &= QRect(0, 0, int(std::ceil(m_width)), int(std::ceil(m_height)));
}

// A record holds one part at a time: beginning another forgets the one before. Positions are kept
// as indices because the stores may reallocate while the part grows.
void FrameRecord::beginPart(std::int64_t key) {
    m_part = Part();
    m_part.key = key;
    m_part.begin = m_calls.size();
    m_part.textBegin = m_text.size();
    m_part.layerBegin = m_layers.size();
    m_part.antialiasingBefore = m_antialiasing;
    m_part.open = true;
}

void FrameRecord::endPart() {
    if (!m_part.open)
        return;
    m_part.end = m_calls.size();
    m_part.textEnd = m_text.size();
    m_part.layerEnd = m_layers.size();
    m_part.antialiasingAfter = m_antialiasing;
    m_part.open = false;
    m_part.done = true;
}

// Every check comes before the first change, so a false return leaves this record as it was and
// the caller can still record the part normally. The frame sizes must match because the copied
// boxes were cut to the other frame, and the antialiasing must match because each copied call
// carries the flag it was recorded with.
bool FrameRecord::appendPart(const FrameRecord& other, std::int64_t key) {
    const Part& part = other.m_part;
    if (&other == this || !part.done || part.key != key || other.m_width != m_width ||
        other.m_height != m_height || part.antialiasingBefore != m_antialiasing)
        return false;
    // Marks the copied calls as this record's own part, so a later record can take them from here
    // in turn.
    beginPart(key);
    // The part's texts and layers move to the ends of this frame's stores.
    const auto textShift = std::int64_t(m_text.size()) - std::int64_t(part.textBegin);
    // Signed, as the shift can go either way: with 3 layers here and a part whose layers began at
    // 8, it is -5, and a layers call at offset 10 moves to 5.
    const auto layerShift = std::int64_t(m_layers.size()) - std::int64_t(part.layerBegin);
    m_text.append(other.m_text, part.textBegin, part.textEnd - part.textBegin);
    m_layers.insert(m_layers.end(), other.m_layers.begin() + std::ptrdiff_t(part.layerBegin),
                    other.m_layers.begin() + std::ptrdiff_t(part.layerEnd));
    for (std::size_t i = part.begin; i < part.end; ++i) {
        Call& call = m_calls.emplace_back(other.m_calls[i]);
        if (call.kind == Call::Kind::text || call.kind == Call::Kind::layers) {
            call.textOffset = std::uint32_t(std::int64_t(call.textOffset) + textShift);
            call.layerOffset = std::uint32_t(std::int64_t(call.layerOffset) + layerShift);
        }
    }
    // Calls recorded after the part must see the flag it left behind; this is set before endPart,
    // which notes it as the part's closing state.
    m_antialiasing = part.antialiasingAfter;
    endPart();
    return true;
}

// Only the latest call that carries text is compared, which keeps the search short. Texts are
// stored back to back without terminators, so a call needs its length as well as its offset.
std::uint32_t FrameRecord::storeText(std::string_view text) {
    // Consecutive text calls mostly draw the same text (the outline copies): share it.
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        if (it->kind != Call::Kind::text && it->kind != Call::Kind::layers)
            continue;
        if (this->text(*it) == text)
            return it->textOffset;
        break;
    }
    const auto offset = std::uint32_t(m_text.size());
    m_text.append(text);
    return offset;
}

/// The ink extents of a text in a font, from the few texts drawn last (the label, which
/// changes at most once a second, and "+1").
static TextInk inkOf(std::string_view text, const FontSpec& font) {
    struct Entry {
        std::string text;
        FontSpec font;
        TextInk ink;
    };
    static std::array<Entry, 4> entries;
    static std::size_t next = 0;
    // Unused entries hold an empty text, so an empty text never counts as a hit and is laid out
    // each time. On a miss the four entries are overwritten in turn, however recently they were
    // used.
    for (const Entry& entry : entries)
        if (entry.font == font && entry.text == text && !entry.text.empty())
            return entry.ink;
    Entry& entry = entries[next];
    next = (next + 1) % entries.size();
    entry.text.assign(text);
    entry.font = font;
    entry.ink = laidOutInk(QString::fromUtf8(text.data(), qsizetype(text.size())), font);
    return entry.ink;
}

QRect FrameRecord::textBox(std::span<const RectF> rects, std::string_view text,
                           const FontSpec& font, TextAlign align) const {
    // Text is not clipped to its rectangle: across, the box is where the line's ink can
    // reach from where it starts; up and down, the rectangle's height.
    const TextInk ink = inkOf(text, font);
    double left = 0, right = 0, top = 0, bottom = 0;
    bool first = true;
    for (const RectF& rect : rects) {
        // With a centred rectangle at x = 10, 100 wide, and ink of width 60, left -2 and right 63,
        // the line starts at 30 and the box runs from 28 to 93 before rounding and margin. A line
        // wider than its rectangle starts to the left of it.
        const double start =
            align == TextAlign::center ? rect.x + (rect.width - ink.width) / 2 : rect.x;
        const double l = start + std::fmin(ink.left, 0.0);
        const double r = start + std::fmax(ink.right, ink.width);
        left = first ? l : std::fmin(left, l);
        right = first ? r : std::fmax(right, r);
        top = first ? rect.y : std::fmin(top, rect.y);
        bottom = first ? rect.y + rect.height : std::fmax(bottom, rect.y + rect.height);
        first = false;
    }
    const QRect inner = outward({left, top, right - left, bottom - top});
    return inner.adjusted(-textInkMargin, -textInkMargin, textInkMargin, textInkMargin);
}

void FrameRecord::fillRect(const RectF& rect, const Rgba& color) {
    // Written as a negated test so that a NaN size is rejected as well.
    if (!(rect.width > 0 && rect.height > 0))
        return; // fills nothing
    Call& call = add(Call::Kind::fill, rect);
    call.color = color;
    call.box = outward(rect);
    finish(call);
}

void FrameRecord::fillOpaque(const RectF& rect, std::uint32_t value, const Rgba& color) {
    if (!(rect.width > 0 && rect.height > 0))
        return;
    Call& call = add(Call::Kind::opaque, rect);
    // The top byte is dropped so that it cannot make two equal colours differ. Comparison and hash
    // use this value alone, so the colour passed along must belong to it.
    call.value = value & 0xFFFFFFu;
    call.color = color;
    call.box = outward(rect);
    finish(call);
}

void FrameRecord::drawText(const RectF& rect, std::string_view text, const FontSpec& font,
                           const Rgba& color, TextAlign align) {
    // Stored before add, because storeText looks at the newest calls and would otherwise meet this
    // unfinished one.
    const std::uint32_t offset = storeText(text);
    Call& call = add(Call::Kind::text, rect);
    call.color = color;
    call.font = font;
    call.align = align;
    call.textOffset = offset;
    call.textLength = std::uint32_t(text.size());
    call.box = textBox(std::span<const RectF>(&rect, 1), text, font, align);
    finish(call);
}

void FrameRecord::drawTextLayers(std::span<const TextLayer> layers, std::string_view text,
                                 const FontSpec& font, TextAlign align) {
    if (layers.empty())
        return;
    const std::uint32_t offset = storeText(text);
    const auto layerOffset = std::uint32_t(m_layers.size());
    m_layers.insert(m_layers.end(), layers.begin(), layers.end());
    RectF bounds = layers.front().rect;
    for (const TextLayer& layer : layers) {
        // The far edges are taken before x and y move, since the width counts from the old x:
        // bounds from 10 to 30 joined with a layer from 5 to 25 give x = 5 and width 25.
        const double right = std::fmax(bounds.x + bounds.width, layer.rect.x + layer.rect.width);
        const double bottom = std::fmax(bounds.y + bounds.height, layer.rect.y + layer.rect.height);
        bounds.x = std::fmin(bounds.x, layer.rect.x);
        bounds.y = std::fmin(bounds.y, layer.rect.y);
        bounds.width = right - bounds.x;
        bounds.height = bottom - bounds.y;
    }
    Call& call = add(Call::Kind::layers, bounds);
    call.font = font;
    call.align = align;
    call.textOffset = offset;
    call.textLength = std::uint32_t(text.size());
    call.layerOffset = layerOffset;
    call.layerCount = std::uint32_t(layers.size());
    // A fixed array avoids an allocation for each call. Beyond 16 layers the box becomes the whole
    // frame, which is larger than needed but leaves out no layer.
    std::array<RectF, 16> rects{};
    const std::size_t count = std::min(layers.size(), rects.size());
    for (std::size_t i = 0; i < count; ++i)
        rects[i] = layers[i].rect;
    call.box = layers.size() <= rects.size()
                   ? textBox(std::span<const RectF>(rects.data(), count), text, font, align)
                   : QRect(0, 0, int(std::ceil(m_width)), int(std::ceil(m_height)));
    finish(call);
}

// Compares the fields that matter for the kind and does not rely on the hash, so a hash collision
// cannot pass for equality. Texts and layers are compared by content because offsets mean
// something only within their own record.
bool FrameRecord::sameCall(const Call& mine, const FrameRecord& other, const Call& theirs) const {
    if (mine.kind != theirs.kind || mine.antialiasing != theirs.antialiasing ||
        !(mine.rect == theirs.rect))
        return false;
    switch (mine.kind) {
    case Call::Kind::opaque:
        return mine.value == theirs.value;
    case Call::Kind::fill:
        return mine.color == theirs.color;
    case Call::Kind::text:
        if (!(mine.color == theirs.color))
            return false;
        [[fallthrough]];
    case Call::Kind::layers: {
        if (!(mine.font == theirs.font) || mine.align != theirs.align ||
            text(mine) != other.text(theirs))
            return false;
        const auto a = layers(mine);
        const auto b = other.layers(theirs);
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    }
    return false;
}

void FrameRecord::replay(Surface& target, const QRect& clip) const {
    replay(target, std::span<const QRect>(&clip, 1));
}

// Does not clip: a call that meets one of the rectangles is issued whole, so the caller must
// confine the target to them. With no rectangles nothing is drawn.
void FrameRecord::replay(Surface& target, std::span<const QRect> clips) const {
    QRect bounds;
    for (const QRect& clip : clips)
        bounds |= clip;
    const auto meets = [&](const QRect& box) {
        // The common bounds reject most distant boxes cheaply, but can span a gap: a box at 20 to
        // 25 lies within the bounds of clips at 0 to 10 and 50 to 60, yet meets neither.
        if (!box.intersects(bounds))
            return false;
        for (const QRect& clip : clips)
            if (box.intersects(clip))
                return true;
        return false;
    };
    bool known = false;
    bool antialiasing = false;
    for (const Call& call : m_calls) {
        if (!meets(call.box))
            continue;
        // The target's own flag is unknown at the start, so the first call drawn sets it; after
        // that it is set only on a change.
        if (!known || antialiasing != call.antialiasing) {
            target.setAntialiasing(call.antialiasing);
            antialiasing = call.antialiasing;
            known = true;
        }
        switch (call.kind) {
        case Call::Kind::fill:
            target.fillRect(call.rect, call.color);
            break;
        case Call::Kind::opaque:
            target.fillOpaque(call.rect, call.value, call.color);
            break;
        case Call::Kind::text:
            target.drawText(call.rect, text(call), call.font, call.color, call.align);
            break;
        case Call::Kind::layers:
            target.drawTextLayers(layers(call), text(call), call.font, call.align);
            break;
        }
    }
}

} // namespace furrowkin
