/*
 * Reads the moment to freeze from an argument list and renders a widget into a PNG file; the two
 * steps share no state.
 */
#include "view/PreviewExport.h"

#include "platform/core/Numbers.h"
#include "platform/qt/ImageFile.h"

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace furrowkin {

PreviewExport::Moment PreviewExport::momentOf(const QStringList& arguments) {
    Moment moment;
    moment.impact = arguments.contains(QStringLiteral("--impact"));
    // The first occurrence counts; as the last argument it has no value, and fishingElapsed stays
    // unset.
    const qsizetype option = arguments.indexOf(QStringLiteral("--fishing-elapsed"));
    if (option >= 0 && option + 1 < arguments.size()) {
        const std::optional<double> elapsed = readDecimal(arguments.at(option + 1).toStdString());
        if (elapsed && std::isfinite(*elapsed))
            moment.fishingElapsed = std::max(0.0, *elapsed);
    }
    return moment;
}

bool PreviewExport::write(QWidget& view, const QString& path) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A view of zero width or height gives a null image.
    if (image.isNull())
        return false;
    image.setDevicePixelRatio(1);
    // A new QImage holds uninitialised pixels, and the render below paints no window background
    // over them.
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return savePngAtomically(image, path);
}

} // namespace furrowkin
