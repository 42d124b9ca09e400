#pragma once

#include <string>

class QImage;
class QString;

namespace furrowkin {

/// Writes an image as PNG through AtomicFile: the file at the path is replaced only
/// when the whole picture reached the disk and read back equal, so a failure leaves
/// the old file as it was and no temporary file behind. False when nothing was
/// written; lastImageFileFailure() then says why.
bool savePngAtomically(const QImage& image, const QString& path);

/// Why the last savePngAtomically() on this thread failed (empty after a success).
const std::string& lastImageFileFailure();

} // namespace furrowkin
