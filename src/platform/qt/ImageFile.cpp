/*
 * Encodes the picture in memory first and gives AtomicFile the finished bytes, so a failed
 * encoding never touches the file. Each save clears the thread's failure text on entry and sets it
 * on failure.
 */
#include "platform/qt/ImageFile.h"

#include "platform/posix/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

namespace furrowkin {
namespace {

std::string& failure() {
    thread_local std::string reason;
    return reason;
}

} // namespace

bool savePngAtomically(const QImage& image, const QString& path) {
    failure().clear();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        failure() = "the picture could not be encoded as PNG";
        return false;
    }
    const auto written =
        AtomicFile::write(QFile::encodeName(path).toStdString(),
                          std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    if (!written) {
        failure() = written.error();
        return false;
    }
    return true;
}

// Refers to the thread's own string, which its next save changes; copy it to keep it.
const std::string& lastImageFileFailure() {
    return failure();
}

} // namespace furrowkin
