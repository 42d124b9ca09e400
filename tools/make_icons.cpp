// Writes the application icon set, in the layout of the hicolor icon theme:
//
//   furrowkin_make_icons OUTDIR
//
// writes OUTDIR/<size>x<size>/apps/com.plotbench.furrowkin.png for every icon size. It
// needs no display: the icons are painted into images (ApplicationIcon).
#include "app/ApplicationIcon.h"

#include <QDir>
#include <QSaveFile>
#include <QString>
#include <cstdio>

namespace furrowkin {
namespace {

bool writeIcon(const QDir& root, int size) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    if (!root.mkpath(folder)) {
        std::fprintf(stderr, "furrowkin_make_icons: cannot create %s\n",
                     qPrintable(root.filePath(folder)));
        return false;
    }
    const QString path = root.filePath(
        folder + QLatin1Char('/') + QLatin1String(ApplicationIcon::name) + QStringLiteral(".png"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !ApplicationIcon::image(size).save(&file, "PNG") ||
        !file.commit()) {
        std::fprintf(stderr, "furrowkin_make_icons: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace
} // namespace furrowkin

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: furrowkin_make_icons OUTDIR\n", stderr);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int size : furrowkin::ApplicationIcon::sizes)
        if (!furrowkin::writeIcon(root, size))
            return 1;
    return 0;
}
