#pragma once

#include <QSizeF>
#include <QTransform>

class QPainter;

namespace furrowkin {

/// The pet's cells on whole device pixels at any device pixel ratio. At a whole ratio a
/// cell of 3 points is 3 x ratio pixels wide as it is; at a fractional one (1.25, 1.5,
/// 1.75) its edges would fall between pixels and the cells of one picture would come out
/// 4 and 5 pixels wide side by side. There the whole picture is drawn a little smaller or
/// larger, about the view's centre, so that a cell is a whole number of pixels.
namespace crispScale {

/// Device pixels per cell: 3 x ratio at a whole ratio, otherwise the largest whole number
/// that makes the picture at most 1/15 larger than the ratio asks (1.25 gives 4, 1.5
/// gives 4, 1.75 gives 5); at least 1.
int cellPixels(double ratio);

/// The painter transform, in view points, that draws a view of `size` at `ratio` with
/// cells of cellPixels(ratio): a scale of cellPixels / (3 x ratio) about the view's
/// centre. The identity at a whole ratio.
QTransform viewTransform(double ratio, QSizeF size);

/// Applies viewTransform for the painter's device pixel ratio to the painter and clips it
/// to the view's box as transformed, so that what lies outside the view stays unseen when
/// the picture is drawn smaller. Nothing at a whole ratio. True when it changed the
/// painter: then every part of the view must be drawn, since a point of the view no longer
/// lands where the device pixel ratio alone puts it.
bool apply(QPainter& painter, QSizeF size);

/// Whether the ratio is a whole number (the view's points then land on whole pixels).
bool isWhole(double ratio);

} // namespace crispScale
} // namespace furrowkin
