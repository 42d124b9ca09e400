// A helper for trying the program by hand and in scripts:
//   app_test_tool seed [WAGE START END [STYLE]]  stores a valid configuration in the
//                                              standard store of $XDG_CONFIG_HOME
//   app_test_tool grab PNG                     saves a screenshot of the whole screen
#include "model/SalarySettings.h"
#include "platform/core/KeyValueStore.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    using namespace furrowkin;
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "seed") {
        SalarySettings settings{800, 540, 1020};
        if (argc >= 5)
            settings = {std::strtod(argv[2], nullptr), std::strtoll(argv[3], nullptr, 10),
                        std::strtoll(argv[4], nullptr, 10)};
        auto store = openStandardStore();
        if (!settings.valid() || !settings.save(*store)) {
            std::fprintf(stderr, "app_test_tool: could not store the configuration\n");
            return 1;
        }
        if (argc >= 6 && !store->setText("petStyle", argv[5]))
            return 1;
        std::printf("%s\n", store->filePath().c_str());
        return 0;
    }
    if (command == "grab" && argc == 3) {
        QGuiApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "app_test_tool: could not grab the screen\n");
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: app_test_tool seed [WAGE START END [STYLE]] | grab PNG\n");
    return 2;
}
