// The timer floor: the same bare window as the toolkit floor, plus one precise
// 33 ms timer whose tick does nothing but count. The difference to the toolkit floor
// is what the event loop itself spends on the pet's tick rate.
#include "FloorWindow.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    furrowkin::showFloorWindow(window);

    static volatile unsigned long ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(33);
    QObject::connect(&timer, &QTimer::timeout, [] { ticks = ticks + 1; });
    timer.start();
    return app.exec();
}
