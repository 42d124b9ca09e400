// Writes the pet at a few fixed moments as PNG files into a folder, for looking at:
//   render_snapshot <folder>
#include "platform/qt/QPainterSurface.h"
#include "view/PetPainter.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

using namespace furrowkin;

// The pet is painted once at its own 260 x 250 size and only the finished picture is enlarged, so
// the cells keep the shapes they have on screen. With a scale of 3 the result is 780 x 750.
QImage render(const PetState& state, int scale) {
    QImage image(260, 250, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // Declared after the painter, so it is destroyed first: the surface lays its collected
        // cells over the image when it goes and needs an active painter for that. The block must
        // close before the image is read below.
        QPainterSurface surface(painter, 260, 250);
        paintPet(surface, state);
    }
    // Enlarged over a light backdrop, so that the cells and the outline are easy to see.
    QImage shown(image.size() * scale, QImage::Format_ARGB32_Premultiplied);
    shown.fill(QColor(0xEE, 0xEE, 0xF2));
    QPainter painter(&shown);
    painter.drawImage(shown.rect(), image);
    return shown;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Checked after the application object is built, because Qt takes the options it knows out of
    // argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_snapshot <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "render_snapshot: no folder %s\n", argv[1]);
        return 2;
    }
    PetState farm;
    farm.amount = "已赚 123.45 rmb";
    farm.frameIndex = 4;
    farm.feedbackAge = 0.06;

    PetState fishing;
    fishing.amount = "已赚 123.45 rmb";
    fishing.fishing = true;
    fishing.fishingSample = FishingSample(20.5);
    fishing.feedbackAge = fishing.fishingSample.rewardAge();

    bool ok = true;
    // A failed write does not stop the loop; the other picture is still tried and the exit status
    // becomes 1.
    for (const auto& [name, state] :
         {std::pair{"farm-frame4.png", farm}, {"fishing-20.5.png", fishing}}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        if (!render(state, 3).save(path, "PNG")) {
            std::fprintf(stderr, "render_snapshot: cannot write %s\n", qPrintable(path));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return ok ? 0 : 1;
}
