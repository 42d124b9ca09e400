#pragma once

#include "platform/FramePresenter.h"

#include <QRect>

class QImage;

namespace furrowkin {

/// Turns a part (device pixels) of a premultiplied ARGB image into the opaque rendition,
/// in place: a pixel of full alpha stays as it is, a transparent one stays transparent,
/// and a translucent one becomes its un-premultiplied colour at full alpha, or
/// transparent, by a 4 x 4 ordered dither on its alpha over the image's own coordinates.
/// A fade so keeps the share of its pixels that its opacity gives, and a pixel comes
/// out the same wherever the part around it starts, so redrawing any part of a frame
/// gives the pixels of redrawing all of it.
void applyOpaqueRendition(QImage& image, const QRect& part);

} // namespace furrowkin
