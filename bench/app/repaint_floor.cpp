// The repaint floor: the timer floor whose window is repainted, with an empty paint,
// at a given rate. Run beside the pet it separates what the toolkit spends on every
// redraw (clearing the translucent backing store, flushing it to the X server) from
// what the draw pass itself costs.
//
//   furrowkin_repaint_floor [redraws-per-second [x y width height]]
//
// The default is 22 redraws a second of the whole window, the farm scene's rate.
#include "FloorWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

class EmptyView : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter painter(this); }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    bool ok = true;
    const double rate = args.size() > 1 ? args[1].toDouble(&ok) : 22.0;
    if (!ok || !(rate > 0 && rate <= 30)) {
        std::fprintf(stderr, "repaint_floor: the rate must be a number in (0, 30]\n");
        return 2;
    }
    QRect area(0, 0, 260, 250);
    if (args.size() == 6) {
        int values[4];
        for (int i = 0; i < 4; ++i) {
            values[i] = args[2 + i].toInt(&ok);
            if (!ok) {
                std::fprintf(stderr, "repaint_floor: x y width height must be integers\n");
                return 2;
            }
        }
        area = QRect(values[0], values[1], values[2], values[3]);
    } else if (args.size() != 1 && args.size() != 2) {
        std::fprintf(stderr, "usage: repaint_floor [redraws-per-second [x y width height]]\n");
        return 2;
    }

    EmptyView window;
    furrowkin::showFloorWindow(window);

    // A 33 ms tick like the pet's; a redraw is asked for whenever the clock has passed
    // the next multiple of 1/rate, as the pet's render key does.
    QElapsedTimer clock;
    clock.start();
    long long lastPhase = -1;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(33);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto phase = static_cast<long long>(std::floor(clock.nsecsElapsed() * 1e-9 * rate));
        if (phase != lastPhase) {
            lastPhase = phase;
            window.update(area);
        }
    });
    timer.start();
    return app.exec();
}
