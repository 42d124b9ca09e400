#pragma once

#include "platform/core/Surface.h"

#include <QFont>
#include <QString>

namespace furrowkin {

/// The family used for all user-facing text: a Simplified Chinese family named
/// explicitly ("WenQuanYi Micro Hei", else "Noto Sans CJK SC", else the first family
/// that supports Simplified Chinese), because the default fallback may pick a Japanese
/// variant. With `monospacedDigits` the family must also have digits of equal advance;
/// Qt 6.4 cannot switch on tabular figures, so a family that lacks them is passed over
/// for one that has them. Chosen once per process; needs a QGuiApplication.
QString uiFontFamily(bool monospacedDigits);

/// The UI font at a size in pixels (logical pixels, QFont::setPixelSize) and a weight.
QFont uiFont(double pixelSize, FontSpec::Weight weight, bool monospacedDigits = true);

/// uiFont for a font description, built once per description and kept for the process.
const QFont& uiFont(const FontSpec& description);

} // namespace furrowkin
