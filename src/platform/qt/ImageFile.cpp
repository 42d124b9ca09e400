#include "platform/qt/ImageFile.h"

#include <QImage>
#include <QSaveFile>
#include <QString>

namespace furrowkin {

bool savePngAtomically(const QImage& image, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace furrowkin
