/*
 * Draws short texts through two caches. laidOut() keeps prepared layouts, which drawLaidOutText()
 * positions and laidOutInk() measures. TextLayerCache::draw() looks for a finished image of a
 * whole stack and on a miss calls render(), which paints the layers through drawLaidOutText().
 * draw() does not test canCompose() itself, so that check belongs before it. Both caches are
 * static state without a lock.
 */
#include "platform/qt/TextLayerCache.h"

#include "platform/qt/Fonts.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <deque>

namespace furrowkin {
namespace {

// The tolerance absorbs floating-point error, so a product such as 2.9999999999 still counts as
// whole.
bool isWhole(double value) {
    return std::abs(value - std::round(value)) < 1e-9;
}

QRectF toQRectF(const RectF& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

QColor toQColor(const Rgba& c) {
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

int textLayoutFlags(TextAlign align) {
    const int horizontal = align == TextAlign::center ? Qt::AlignHCenter : Qt::AlignLeft;
    return horizontal | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
}

// The reference stays valid until its own entry is dropped, since a deque keeps its other elements
// in place when its ends change. A hit does not move an entry, so the ninth text drops the one
// laid out first, even if it was just used.
const QStaticText& laidOut(const QString& text, const FontSpec& font) {
    struct Entry {
        QString text;
        FontSpec font;
        QStaticText laidOut;
    };
    // A handful of texts are drawn (the label, "+1"); the label changes at most once a
    // second, so a short list with the oldest entry replaced is enough. Never destroyed,
    // like the fonts it holds.
    static auto* const entries = new std::deque<Entry>();
    for (const Entry& entry : *entries) {
        if (entry.font == font && entry.text == text)
            return entry.laidOut;
    }
    if (entries->size() >= 8)
        entries->pop_back();
    QStaticText prepared(text);
    prepared.setTextFormat(Qt::PlainText);
    // Preparing with the font that drawLaidOutText() sets on the painter lets the layout be reused
    // when drawn.
    prepared.prepare(QTransform(), uiFont(font));
    entries->push_front({text, font, std::move(prepared)});
    return entries->front().laidOut;
}

} // namespace

void drawLaidOutText(QPainter& painter, const QRectF& rect, const QString& text,
                     const FontSpec& font, TextAlign align) {
    const QStaticText& prepared = laidOut(text, font);
    painter.setFont(uiFont(font));
    if (align == TextAlign::left) {
        painter.drawStaticText(rect.topLeft(), prepared);
        return;
    }
    // Centred: the offset QPainter::drawText gives a line narrower or wider than its
    // rectangle.
    const double width = prepared.size().width();
    // A text 120 wide in a rectangle 100 wide at x 10 starts at 10 + (100 - 120) / 2 = 0, so it
    // overhangs both sides equally.
    painter.drawStaticText(QPointF(rect.x() + (rect.width() - width) / 2, rect.y()), prepared);
}

TextInk laidOutInk(const QString& text, const FontSpec& font) {
    // The metrics' bounding rectangle covers at least every pixel the text covers when
    // drawn from (0, 0), which may lie left of that point (overhangs).
    const QRectF ink = QFontMetricsF(uiFont(font)).boundingRect(text);
    return {ink.left(), ink.right(), laidOut(text, font).size().width()};
}

TextLayerCache& TextLayerCache::instance() {
    // Never destroyed: the images must not outlive the QGuiApplication in exit order.
    static auto* const cache = new TextLayerCache();
    return *cache;
}

bool TextLayerCache::canCompose(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (device == nullptr)
        return false;
    const double ratio = device->devicePixelRatioF();
    // The shift must be whole in logical units as well as device pixels: at ratio 2, a shift of
    // 0.5 is one device pixel but is still refused.
    const QTransform& transform = painter.transform();
    return transform.type() <= QTransform::TxTranslate && isWhole(ratio) &&
           isWhole(transform.dx() * ratio) && isWhole(transform.dy() * ratio) &&
           isWhole(transform.dx()) && isWhole(transform.dy()) && painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

void TextLayerCache::draw(QPainter& painter, std::span<const TextLayer> layers, const QString& text,
                          const FontSpec& font, TextAlign align) {
    // Hints and pixel ratio are part of the key because they change the rendered pixels. The
    // painter needs a device here, as it is used without a null check.
    const int hints = int(painter.renderHints());
    const double ratio = painter.device()->devicePixelRatioF();
    Entry* found = nullptr;
    for (Entry& entry : m_entries) {
        if (entry.hints == hints && entry.pixelRatio == ratio && entry.align == align &&
            entry.font == font && entry.text == text &&
            std::equal(entry.layers.begin(), entry.layers.end(), layers.begin(), layers.end())) {
            found = &entry;
            break;
        }
    }
    if (found == nullptr)
        found = &render(layers, text, font, align, hints, ratio);
    // A hit and a new image are both stamped, so the smallest lastUse marks the entry render()
    // replaces.
    found->lastUse = ++m_clock;
    painter.drawImage(found->origin, found->image);
}

TextLayerCache::Entry& TextLayerCache::render(std::span<const TextLayer> layers,
                                              const QString& text, const FontSpec& font,
                                              TextAlign align, int hints, double pixelRatio) {
    const QFont& qfont = uiFont(font);
    const int flags = textLayoutFlags(align);
    const QFontMetricsF metrics(qfont);
    QRectF bounds;
    for (const TextLayer& layer : layers)
        bounds |= metrics.boundingRect(toQRectF(layer.rect), flags, text);
    // Glyph ink may reach beyond the layout box (overhangs, synthetic bold, antialiased
    // edges): leave a margin of a whole em around it.
    const double margin = std::ceil(font.pixelSize) + 2;
    // A pixel size of 13.5 gives a margin of 14 + 2 = 16 on each side.
    bounds.adjust(-margin, -margin, margin, margin);
    // Rounding outwards keeps all of the bounds and puts the origin on whole units: edges at -3.2
    // and 20.1 give origin -4 and width 25.
    const QPoint origin(int(std::floor(bounds.left())), int(std::floor(bounds.top())));
    const QSize size(int(std::ceil(bounds.right())) - origin.x(),
                     int(std::ceil(bounds.bottom())) - origin.y());

    Entry entry;
    entry.text = text;
    entry.font = font;
    entry.align = align;
    entry.layers.assign(layers.begin(), layers.end());
    entry.hints = hints;
    entry.pixelRatio = pixelRatio;
    entry.origin = origin;
    // The image is allocated in device pixels, 50 across for a width of 25 at ratio 2; setting the
    // ratio on it lets the painter below work in logical units.
    entry.image = QImage(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    entry.image.setDevicePixelRatio(pixelRatio);
    entry.image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is moved into the cache.
        QPainter painter(&entry.image);
        painter.setRenderHints(QPainter::RenderHints(hints));
        painter.translate(-origin);
        for (const TextLayer& layer : layers) {
            painter.setPen(toQColor(layer.color));
            drawLaidOutText(painter, toQRectF(layer.rect), text, font, align);
        }
    }

    // The returned reference holds only until the next render() or clear(), as growing the vector
    // may move its entries.
    if (m_entries.size() < capacity) {
        m_entries.push_back(std::move(entry));
        return m_entries.back();
    }
    auto oldest =
        std::min_element(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    *oldest = std::move(entry);
    return *oldest;
}

} // namespace furrowkin
