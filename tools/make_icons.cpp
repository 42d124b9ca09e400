// Writes the application icon set, in the layout of the hicolor icon theme:
//
//   furrowkin_make_icons OUTDIR
//
// writes OUTDIR/<size>x<size>/apps/com.plotbench.furrowkin.png for every icon size and
// OUTDIR/scalable/apps/com.plotbench.furrowkin.svg, the same pixel art as squares. It
// needs no display: the icons are painted into images (ApplicationIcon).
#include "app/ApplicationIcon.h"
#include "app/ScalableIcon.h"

#include <QDir>
#include <QSaveFile>
#include <QString>
#include <cstdio>

namespace furrowkin {
namespace {

/// The icon's path in `folder` of the theme with `suffix`, after making the folder; empty
/// when the folder cannot be made.
QString iconPath(const QDir& root, const QString& folder, const char* suffix) {
    if (!root.mkpath(folder)) {
        std::fprintf(stderr, "furrowkin_make_icons: cannot create %s\n",
                     qPrintable(root.filePath(folder)));
        return {};
    }
    return root.filePath(folder + QLatin1Char('/') + QLatin1String(ApplicationIcon::name) +
                         QLatin1String(suffix));
}

bool writeIcon(const QDir& root, int size) {
    const QString path = iconPath(root, QStringLiteral("%1x%1/apps").arg(size), ".png");
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !ApplicationIcon::image(size).save(&file, "PNG") ||
        !file.commit()) {
        std::fprintf(stderr, "furrowkin_make_icons: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

bool writeScalableIcon(const QDir& root) {
    const QString path = iconPath(root, QStringLiteral("scalable/apps"), ".svg");
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    const QByteArray svg = ScalableIcon::svg(ApplicationIcon::cells());
    if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size() || !file.commit()) {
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
    return furrowkin::writeScalableIcon(root) ? 0 : 1;
}
