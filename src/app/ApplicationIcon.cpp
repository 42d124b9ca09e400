#include "app/ApplicationIcon.h"

#include "platform/qt/QPainterSurface.h"
#include "view/CellCanvas.h"
#include "view/Sprites.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace furrowkin {
namespace {

/// The columns of the head that its palette paints, as [first, end).
struct ColumnSpan {
    int first = 0;
    int end = 0;
};

ColumnSpan paintedColumns(std::span<const std::string_view> rows, const Palette& palette) {
    ColumnSpan span{1 << 20, 0};
    for (std::string_view row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (palette.find(static_cast<unsigned char>(row[c]))) {
                span.first = std::min(span.first, int(c));
                span.end = std::max(span.end, int(c) + 1);
            }
        }
    }
    return span;
}

/// Paints `columns` x `rows` cells through the cell canvas, with cell (0, 0) at the
/// image's top-left corner, and returns them one image pixel per cell. The canvas draws
/// 3 x 3 point cells, so each cell is read back from its centre pixel.
QImage cellsAsPixels(int columns, int rows, const std::function<void(CellCanvas&)>& draw) {
    const int cell = int(CellCanvas::cellSize);
    QImage drawn(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.translate(-CellCanvas::originX, -CellCanvas::originY);
        QPainterSurface surface(painter, drawn.width() + CellCanvas::originX,
                                drawn.height() + CellCanvas::originY);
        surface.setAntialiasing(false);
        CellCanvas canvas(surface);
        draw(canvas);
    }
    QImage cells(columns, rows, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            cells.setPixel(x, y, drawn.pixel(x * cell + cell / 2, y * cell + cell / 2));
    return cells;
}

/// Rows of a sprite, one image pixel per cell, trimmed to the columns the palette paints.
QImage spritePixels(std::span<const std::string_view> rows, const Palette& palette) {
    const ColumnSpan span = paintedColumns(rows, palette);
    return cellsAsPixels(span.end - span.first, int(rows.size()),
                         [&](CellCanvas& canvas) { canvas.sprite(rows, palette, -span.first, 0); });
}

// The small head keeps the head's columns [4, 18): the face spans columns 5 to 17.
constexpr std::size_t smallFirstColumn = 4;
constexpr std::size_t smallColumns = 14;
// Rows 1 to 3 of the head are the crown; row 3, plain straw, is the one left out.
constexpr std::size_t smallLeftOutRow = 3;
// Row 5 is the brim, the only row the cut leaves open at its ends.
constexpr std::size_t brimRow = 5;

/// The head for icons too small for its 19 painted columns: the 14 columns around the
/// face, the hat's brim cut to that width and closed by its outline, and one plain row of
/// the crown left out, so it fits 16 px with a pixel of margin all round.
std::array<std::string, 14> smallHeadRows() {
    std::array<std::string, 14> rows;
    std::size_t out = 0;
    for (std::size_t r = 0; r < sprites::head.size(); ++r) {
        if (r == smallLeftOutRow)
            continue;
        std::string row(sprites::head[r].substr(smallFirstColumn, smallColumns));
        if (r == brimRow) {
            row.front() = 'o';
            row.back() = 'o';
        }
        rows[out++] = std::move(row);
    }
    return rows;
}

} // namespace

QImage ApplicationIcon::cells() {
    return spritePixels(sprites::head, sprites::farmerPalette)
        .convertToFormat(QImage::Format_ARGB32);
}

QImage ApplicationIcon::image(int size) {
    const int margin = std::max(1, size / 16);
    QImage art = spritePixels(sprites::head, sprites::farmerPalette);
    if (art.width() > size - 2 * margin) {
        const auto small = smallHeadRows();
        const std::vector<std::string_view> rows(small.begin(), small.end());
        art = spritePixels(rows, sprites::farmerPalette);
    }
    const int scale = std::max(1, (size - 2 * margin) / std::max(art.width(), art.height()));
    const QImage enlarged = art.scaled(art.width() * scale, art.height() * scale,
                                       Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.drawImage((size - enlarged.width()) / 2, (size - enlarged.height()) / 2, enlarged);
    painter.end();
    return icon.convertToFormat(QImage::Format_ARGB32);
}

namespace {

/// Draws the application icon with ApplicationIcon::image whenever it is asked for a
/// size and keeps nothing: the window system takes each size once, when a window is
/// created or the icon is set, and pixmaps of all six sizes held for the program's
/// whole life would cost a third of a megabyte of resident memory. Every mode and state
/// shows the same picture. Nothing goes into QPixmapCache either.
class ApplicationIconEngine final : public QIconEngine {
public:
    /// The square the icon comes out as for `size`, in the same pixels: the largest
    /// square that fits, no larger than the largest listed size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min({size.width(), size.height(), ApplicationIcon::sizes.back()});
        return side > 0 ? QSize(side, side) : QSize();
    }

    /// A listed size is drawn as it is; any other one is the next larger listed size
    /// scaled down smoothly, as an icon of fixed sizes is.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty())
            return {};
        const int side = actual.width();
        const int drawn =
            *std::find_if(ApplicationIcon::sizes.begin(), ApplicationIcon::sizes.end(),
                          [side](int listed) { return listed >= side; });
        QImage image = ApplicationIcon::image(drawn);
        if (drawn != side)
            image = image.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }

    /// `size` is in device pixels; QIcon gives the result its device pixel ratio.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
        return pixmap(size, mode, state);
    }

    /// Draws the icon into `rect` at the device pixel ratio of the painter's device, so
    /// a high-density screen gets the icon drawn at its own resolution.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        QPixmap drawn = scaledPixmap(rect.size() * ratio, mode, state, ratio);
        if (drawn.isNull())
            return;
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : ApplicationIcon::sizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("furrowkin.ApplicationIcon"); }
    QIconEngine* clone() const override { return new ApplicationIconEngine; }
};

} // namespace

QIcon ApplicationIcon::icon() {
    return QIcon(new ApplicationIconEngine);
}

} // namespace furrowkin
