/*
 * Turns a small pixel image into SVG text in one pass, keeping no state between calls. Canvas size
 * and offsets are settled first; then each row is cut into runs of equal pixels, and each visible
 * run becomes one rectangle.
 */
#include "app/ScalableIcon.h"

#include <QColor>
#include <QString>
#include <algorithm>

namespace furrowkin {

QByteArray ScalableIcon::svg(const QImage& cells) {
    const QImage art = cells.convertToFormat(QImage::Format_ARGB32);
    // The 1 keeps the canvas from vanishing for an empty image: side is then 2.
    const int artSide = std::max({art.width(), art.height(), 1});
    // The PNG icons keep size / 16 all round: the art fills 14 sixteenths of the side.
    const int side = (artSide * 16 + 13) / 14;
    // Twice the offset, so that an odd difference still centres on a whole coordinate.
    const int left2 = side - art.width();
    const int top2 = side - art.height();
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox counts half cells: art of 16 by 16 gives side 19, a viewBox of 38 and offsets of
    // 3.
    out += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                          "viewBox=\"0 0 %2 %2\" shape-rendering=\"crispEdges\">\n")
               .arg(side * 16)
               .arg(side * 2)
               .toUtf8();
    for (int y = 0; y < art.height(); ++y) {
        int x = 0;
        while (x < art.width()) {
            const QRgb pixel = art.pixel(x, y);
            int end = x + 1;
            // Alpha is compared too, so one run needs only one opacity.
            while (end < art.width() && art.pixel(end, y) == pixel)
                ++end;
            if (qAlpha(pixel) != 0) {
                QString rect = QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"2\" "
                                              "fill=\"#%4\"")
                                   .arg(left2 + 2 * x)
                                   .arg(top2 + 2 * y)
                                   .arg(2 * (end - x))
                                   .arg(pixel & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
                // Alpha 128 gives 0.502; opaque runs rely on SVG's default of 1.
                if (qAlpha(pixel) != 255)
                    rect += QStringLiteral(" fill-opacity=\"%1\"")
                                .arg(QString::number(qAlpha(pixel) / 255.0, 'f', 3));
                out += rect.toUtf8() + "/>\n";
            }
            x = end;
        }
    }
    out += "</svg>\n";
    return out;
}

} // namespace furrowkin
