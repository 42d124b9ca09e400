#pragma once

#include <QByteArray>
#include <QImage>

namespace furrowkin {

/// The application icon as an SVG document for the hicolor theme's "scalable" folder:
/// the same pixel art as the PNG icons, one square per cell, so it stays crisp at any size.
class ScalableIcon {
public:
    /// The SVG of `cells` (one pixel per cell): a square canvas with the margin of the
    /// PNG icons (a sixteenth of the side all round) and the art centred in it. Each run of
    /// equal pixels in a row is one rectangle; fully transparent pixels draw nothing.
    static QByteArray svg(const QImage& cells);
};

} // namespace furrowkin
