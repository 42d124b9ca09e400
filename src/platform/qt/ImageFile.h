#pragma once

class QImage;
class QString;

namespace furrowkin {

/// Writes an image as PNG through QSaveFile: the file at the path is replaced only
/// when the whole picture was written, so a failure leaves neither a new file nor a
/// half-written one. False when nothing was written.
bool savePngAtomically(const QImage& image, const QString& path);

} // namespace furrowkin
