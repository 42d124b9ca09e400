#include "app/PlotbenchMain.h"

#include "app/AppDelegate.h"
#include "app/Autostart.h"
#include "app/Options.h"
#include "app/SingleInstance.h"
#include "model/SelfChecks.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace furrowkin {
namespace {

constexpr const char* usage =
    "Usage: furrowkin [option ...]\n"
    "\n"
    "Without options furrowkin shows the pet with today's earnings, or the first-use\n"
    "settings window when no valid configuration is stored.\n"
    "\n"
    "  --help                     print this text and exit\n"
    "  --version                  print the version and exit\n"
    "  --self-test                run the built-in model self-checks and exit\n"
    "  --ui-self-test RESULT      run the interaction self-checks on a private store and\n"
    "                             write their JSON result to RESULT\n"
    "  --settings-preview [IMAGE] with --preview: render the settings window instead of\n"
    "                             the pet; with --ui-self-test: also save a PNG of the\n"
    "                             first-use settings window to IMAGE\n"
    "  --preview IMAGE            render the pet (or the settings window) to a PNG on a\n"
    "                             private store and exit\n"
    "  --impact                   the pet preview shows the hoe striking the soil\n"
    "  --fishing-elapsed SECONDS  the pet preview shows the pond that many seconds into\n"
    "                             the fishing cycle\n"
    "  --launch-report PATH       write a JSON launch report to PATH one second after start\n"
    "  --show-settings            also open the settings window over a configured pet\n"
    "  --autostart on|off         start furrowkin at login (or stop doing so) and exit\n"
    "  --pet-position X Y         put the pet's top-left corner at X, Y (Y downward from the\n"
    "                             top of the first screen)\n";

/// Floating above other windows, all workspaces and placement by coordinates are X11
/// behaviours that Wayland compositors refuse to clients, so a Wayland session runs the
/// program through XWayland unless the user chose a platform.
void chooseXWaylandWhenNeeded(const Options& options) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if ((chosen && *chosen) || options.has("-platform") || options.has("--platform"))
        return;
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool onWayland =
        (session && std::string_view(session) == "wayland") || (wayland && *wayland);
    if (onWayland)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

} // namespace

int PlotbenchMain::main(int argc, char** argv) {
    // The model self-checks run before anything else: no application object, no
    // window, so they work without a display. No other argument is looked at.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--self-test") {
            runAllModelSelfChecks();
            return 0;
        }
    }
    const Options options(argc, argv);
    if (options.has("--help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options.has("--version")) {
        std::puts("furrowkin 1.3 build 8");
        return 0;
    }
    // Autostart only writes or removes a file: no display needed.
    if (const auto status = Autostart::handleOption(options.arguments()))
        return *status;
    chooseXWaylandWhenNeeded(options);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("plotbench"));
    QApplication::setApplicationName(QStringLiteral("furrowkin"));
    QApplication::setApplicationVersion(QStringLiteral("1.3 build 8"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.plotbench.furrowkin"));
    // The pet and the tray keep the program alive; closing the settings window must not
    // end it (an abandoned first-use setup ends it explicitly).
    QApplication::setQuitOnLastWindowClosed(false);

    // One pet per user: a later ordinary run asks the running one to present its
    // settings window and ends. Diagnostic runs neither ask nor answer.
    std::unique_ptr<SingleInstance> instance;
    if (SingleInstance::appliesTo(options)) {
        instance = std::make_unique<SingleInstance>();
        switch (instance->start()) {
        case SingleInstance::Start::handedOver:
            return 0;
        case SingleInstance::Start::notAnswering:
            std::fputs("furrowkin: another furrowkin of this user is running but does not "
                       "answer; not starting a second one\n",
                       stderr);
            return 1;
        case SingleInstance::Start::primary:
        case SingleInstance::Start::unguarded:
            break;
        }
    }

    // The application does not own its delegate; this frame keeps it for as long as the
    // event loop runs.
    AppDelegate delegate(QApplication::arguments());
    if (instance) {
        QObject::connect(instance.get(), &SingleInstance::showSettingsRequested, &delegate,
                         [&delegate] { delegate.reopen(); });
    }
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}

} // namespace furrowkin
