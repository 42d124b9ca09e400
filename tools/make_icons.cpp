// Draws the application icon set: the farmer's straw hat and head, and at the smallest
// size the gold coin, with the program's own cell canvas and sprites.
//
//   furrowkin_make_icons OUTDIR
//
// writes OUTDIR/<size>x<size>/apps/com.plotbench.furrowkin.png for every icon size, in
// the layout of the hicolor icon theme. It needs no display: everything is painted into
// images.
#include "platform/qt/QPainterSurface.h"
#include "view/CellCanvas.h"
#include "view/CoinOverlay.h"
#include "view/Sprites.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <span>
#include <string_view>

namespace furrowkin {
namespace {

constexpr std::array iconSizes{16, 32, 48, 64, 128, 256};
constexpr const char* iconName = "com.plotbench.furrowkin";

/// The columns of a sprite that its palette paints, as [first, end).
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

/// The hat and head, one pixel per cell, trimmed to the columns the sprite paints.
QImage headPixels() {
    const auto& rows = sprites::head;
    const ColumnSpan span = paintedColumns(rows, sprites::farmerPalette);
    return cellsAsPixels(span.end - span.first, int(rows.size()), [&](CellCanvas& canvas) {
        canvas.sprite(rows, sprites::farmerPalette, -span.first, 0);
    });
}

/// The coin, one pixel per coin pixel.
QImage coinPixels() {
    const int side = int(sprites::coin.size());
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    {
        QPainterSurface surface(painter, side, side);
        drawCoin(surface, 0, 0, 1, 1);
    }
    return image;
}

/// The art of one icon size: the head wherever it fits at one pixel per cell or more,
/// the coin below that. Pixel art is only ever enlarged by whole factors, so every cell
/// stays a crisp square; the art is centred on a transparent square.
QImage iconImage(int size) {
    const QImage head = headPixels();
    const int margin = std::max(1, size / 16);
    int scale = (size - 2 * margin) / head.width();
    QImage art = head;
    if (scale < 1) {
        art = coinPixels();
        scale = std::max(1, (size - 2 * margin) / art.width());
    }
    const QImage enlarged = art.scaled(art.width() * scale, art.height() * scale,
                                       Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.drawImage((size - enlarged.width()) / 2, (size - enlarged.height()) / 2, enlarged);
    painter.end();
    return icon.convertToFormat(QImage::Format_ARGB32);
}

bool writeIcon(const QDir& root, int size) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    if (!root.mkpath(folder)) {
        std::fprintf(stderr, "furrowkin_make_icons: cannot create %s\n",
                     qPrintable(root.filePath(folder)));
        return false;
    }
    const QString path =
        root.filePath(folder + QLatin1Char('/') + QLatin1String(iconName) + QStringLiteral(".png"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !iconImage(size).save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "furrowkin_make_icons: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace
} // namespace furrowkin

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: furrowkin_make_icons OUTDIR\n", stderr);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int size : furrowkin::iconSizes)
        if (!furrowkin::writeIcon(root, size))
            return 1;
    return 0;
}
