#pragma once

#include "platform/core/Surface.h"

#include <QFont>
#include <QString>
#include <string_view>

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

/// Whether a mapped file is font data: a font file FreeType reads through a mapping of
/// the whole file (TrueType, OpenType and their collections, Type 1, PCF, BDF) or one of
/// fontconfig's caches. A " (deleted)" mark after the path is looked through.
bool isFontDataPath(std::string_view path);

/// Gives back the resident pages of the font files and font caches this process has
/// mapped, and returns their kilobytes. Laying out text reads a font file in scattered
/// places, and the system maps 64 kB around each page read, so the first texts of a
/// Chinese font leave megabytes of the file resident that later texts hardly read
/// again; the pages stay in the system's file cache and come back when a glyph needs
/// them. Main thread only (the fonts' mappings are made and dropped there).
long long releaseFontPages();

/// Has releaseFontPages run once the texts being laid out now have settled: a few
/// seconds after the last call, on the main thread's event loop (one single-shot timer
/// of the application, restarted by each call). The first use of a font description
/// calls it; so should what closes a window or a menu full of text.
void releaseFontPagesSoon();

} // namespace furrowkin
