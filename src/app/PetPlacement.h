#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

namespace furrowkin {

/// Where the pet's window may go so that the user can still reach it: the farmer (the
/// drawn part of the window) must be mostly on one screen, or the pet is out of reach
/// without a tray and cannot even be dragged back.
namespace petPlacement {

/// Whether more than half of `drawn` (a box in global coordinates) lies on one of the
/// screens.
bool mostlyOnAScreen(const QRect& drawn, const QList<QRect>& screens);

/// The window position to use for a window asked to go to `asked` (its top-left corner),
/// whose drawn part is `drawn` in window coordinates. A position that leaves the drawn part
/// mostly on a screen is kept exactly. Otherwise the window goes to the nearest position at
/// which its drawn part lies within `areas[i]` (a screen's usable area), for the screen i of
/// `screens` nearest the asked point; when the drawn part is larger than that area, its
/// top-left corner is kept inside. Without screens the asked position is kept.
QPoint withinReach(QPoint asked, const QRect& drawn, const QList<QRect>& screens,
                   const QList<QRect>& areas);

} // namespace petPlacement
} // namespace furrowkin
