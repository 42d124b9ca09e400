#pragma once

#include "platform/core/Surface.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <vector>

namespace furrowkin {

/// Draws one line of text from the top of its rectangle, aligned horizontally as asked,
/// in the painter's pen colour, unclipped: the pixels of QPainter::drawText with
/// Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip. The text is laid out once per
/// text and font (QStaticText) and kept, since the pet draws the same few texts many
/// times per pass.
void drawLaidOutText(QPainter& painter, const QRectF& rect, const QString& text,
                     const FontSpec& font, TextAlign align);

/// How far the ink of one line of text can reach to the left and to the right of the
/// point drawLaidOutText starts it from (the pen's start: the rectangle's left edge for
/// left-aligned text), and the line's laid-out width, which centring uses.
struct TextInk {
    double left = 0, right = 0, width = 0;
};
TextInk laidOutInk(const QString& text, const FontSpec& font);

/// Pre-rendered stacks of text layers (the outlined earnings label), one process-wide
/// store on the main thread. Drawing nine antialiased copies of a text costs far more
/// than laying one image over the surface, and the label text changes at most once a
/// second, so each stack is rendered once into a transparent image and reused while its
/// text, font, layers, render hints and device pixel ratio stay the same. Over clear
/// pixels the result is the same as drawing the layers one by one.
class TextLayerCache {
public:
    static TextLayerCache& instance();

    /// True when an image laid over this painter reproduces direct drawing: a transform
    /// that shifts by whole device pixels at most, full opacity, source-over, and a whole
    /// device pixel ratio.
    static bool canCompose(const QPainter& painter);

    /// Lays the stack over the painter, rendering it first when it is not cached.
    void draw(QPainter& painter, std::span<const TextLayer> layers, const QString& text,
              const FontSpec& font, TextAlign align);

    /// Drops every cached stack.
    void clear() { m_entries.clear(); }
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        QString text;
        FontSpec font;
        TextAlign align = TextAlign::left;
        std::vector<TextLayer> layers;
        int hints = 0;
        double pixelRatio = 1;
        QPoint origin; ///< the image's top-left corner in the painter's coordinates
        QImage image;
        std::uint64_t lastUse = 0;
    };

    /// The label is the one stack drawn, and its text changes at most once a second and
    /// never comes back: the stack on screen, and room for the other rendition's or a
    /// preview's, are all a pass reuses. Each stack is an image of some 45 kB.
    static constexpr std::size_t capacity = 2;

    Entry& render(std::span<const TextLayer> layers, const QString& text, const FontSpec& font,
                  TextAlign align, int hints, double pixelRatio);

    std::vector<Entry> m_entries;
    std::uint64_t m_clock = 0;
};

} // namespace furrowkin
