// The toolkit floor: a Qt application that shows the pet's bare window and waits.
#include "FloorWindow.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    furrowkin::showFloorWindow(window);
    return app.exec();
}
