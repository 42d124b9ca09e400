#include "app/ProgramMain.h"

#include "BuildVersion.h"
#include "app/AppDelegate.h"
#include "app/ApplicationIcon.h"
#include "app/Autostart.h"
#include "app/CommandLine.h"
#include "app/ForwardedRequestHandler.h"
#include "app/InstanceScope.h"
#include "app/Options.h"
#include "app/QtChineseCatalogue.h"
#include "app/SingleInstance.h"
#include "diagnostics/DiagnosticRuns.h"
#include "diagnostics/PaintStats.h"
#include "model/SelfChecks.h"
#include "platform/Desktop.h"
#include "platform/core/BaseDirectories.h"
#include "platform/core/KeyValueStore.h"
#include "platform/posix/UnixSocket.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace furrowkin {
namespace {

/// The value of an environment variable, or empty.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool waylandSession() {
    return environment("XDG_SESSION_TYPE") == "wayland" || !environment("WAYLAND_DISPLAY").empty();
}

/// Floating above other windows, all workspaces and placement by coordinates are X11
/// behaviours that Wayland compositors refuse to clients, so a Wayland session runs the
/// program through XWayland unless the user chose a platform.
void chooseXWaylandWhenNeeded(const Options& options) {
    if (!environment("QT_QPA_PLATFORM").empty() || options.has("-platform") ||
        options.has("--platform"))
        return;
    if (waylandSession())
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

/// Why the X server of the display that Qt's xcb platform would open cannot be reached,
/// or none when it answers.
std::optional<std::string> xDisplayProblem(const Options& options) {
    std::string display = environment("DISPLAY");
    if (const auto chosen = options.value("-display"))
        display = *chosen;
    else if (const auto chosenLong = options.value("--display"))
        display = *chosenLong;
    if (display.empty()) {
        if (waylandSession())
            return std::string("这是 Wayland 会话，furrowkin 通过 XWayland 运行，但没有设置 "
                               "DISPLAY（XWayland 没有运行？）");
        return std::string("没有设置 DISPLAY");
    }
    if (!displayProbe::xServerAnswers(display))
        return "无法连接 DISPLAY=" + display + " 上的 X 服务器";
    return std::nullopt;
}

/// Why the Wayland compositor that Qt's wayland platform would use cannot be reached, or
/// none when its socket takes a connection.
std::optional<std::string> waylandDisplayProblem() {
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = BaseDirectories::runtimeDirectory();
        if (runtime.empty())
            return "没有设置 XDG_RUNTIME_DIR，找不到 Wayland 显示服务器 " + name;
        path = runtime + "/" + name;
    }
    sockaddr_un address;
    if (!posix::socketAddress(path, address))
        return "Wayland 显示服务器的路径太长：" + path;
    if (!posix::socketAccepts(address))
        return "无法连接 Wayland 显示服务器 " + path;
    return std::nullopt;
}

/// The platform Qt will try first: "-platform", else QT_QPA_PLATFORM, else xcb.
std::string chosenPlatform(const Options& options) {
    if (const auto chosen = options.value("-platform"))
        return *chosen;
    if (const auto chosenLong = options.value("--platform"))
        return *chosenLong;
    const std::string fromEnvironment = environment("QT_QPA_PLATFORM");
    return fromEnvironment.empty() ? std::string("xcb") : fromEnvironment;
}

/// What keeps Qt from opening a window: none when one of the platforms Qt will try
/// ("-platform", else QT_QPA_PLATFORM, else xcb; a list separated by ';' is tried in
/// order) can reach its display server. Platforms other than xcb and wayland
/// (offscreen, vnc, …) need no desktop and are left to Qt. Without this check Qt
/// aborts the process with its own plugin message.
std::optional<std::string> missingDesktop(const Options& options) {
    std::string platforms = chosenPlatform(options);
    if (platforms.empty())
        platforms = "xcb";
    std::vector<std::string> problems;
    std::size_t from = 0;
    while (from <= platforms.size()) {
        const std::size_t end = std::min(platforms.find(';', from), platforms.size());
        const std::string entry = platforms.substr(from, end - from);
        const std::string name = entry.substr(0, entry.find(':'));
        from = end + 1;
        if (name.empty())
            continue;
        std::optional<std::string> problem;
        if (name == "xcb")
            problem = xDisplayProblem(options);
        else if (name.starts_with("wayland"))
            problem = waylandDisplayProblem();
        else
            return std::nullopt;
        if (!problem)
            return std::nullopt;
        problems.push_back(*problem);
    }
    if (problems.empty())
        return std::nullopt;
    std::string text = problems.front();
    for (std::size_t i = 1; i < problems.size(); ++i)
        text += "；" + problems[i];
    return text;
}

std::string& platformInUse() {
    static std::string platform;
    return platform;
}

QtMessageHandler& previousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

/// The message handler while the application object is made: Qt's fatal message about
/// its platform plugin becomes the program's own line and status 1; every other message
/// goes where it went before.
void platformFailureHandler(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "furrowkin 需要图形桌面（X11 或 Wayland）：无法使用 Qt 平台插件 %s\n",
                     platformInUse().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previousHandler()) {
        previousHandler()(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
}

/// The current folder as bytes, or empty when it cannot be read.
QByteArray workingDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return QByteArray(buffer.data());
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

/// What the later start says on standard error when the running instance could not do
/// what it was asked; the process then ends with status 1.
void sayRefused(const SingleInstance::Refusal& refusal) {
    const char* prefix = "furrowkin：另一个 furrowkin 正在运行，";
    switch (refusal.request.kind) {
    case ForwardedRequest::Kind::launchReport:
        std::fprintf(stderr, "%s但它没能写入启动报告 %s（原因记在它的日志里）\n", prefix,
                     refusal.request.path.constData());
        return;
    case ForwardedRequest::Kind::petPosition:
        if (refusal.outcome == ForwardedRequest::Outcome::noPet) {
            std::fprintf(stderr, "%s但还没有桌宠（首次设置尚未完成），无法移动\n", prefix);
            return;
        }
        std::fprintf(stderr, "%s但它没能移动桌宠\n", prefix);
        return;
    case ForwardedRequest::Kind::showSettings:
        std::fprintf(stderr, "%s但它没能打开设置窗口\n", prefix);
        return;
    }
}

} // namespace

int ProgramMain::main(int argc, char** argv) {
    // The model self-checks run before anything else: no application object, no
    // window, so they work without a display. No other argument is looked at.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--self-test") {
            runAllModelSelfChecks();
            return 0;
        }
    }
    const Options options(CommandLine::expanded(Options(argc, argv).arguments()));
    if (const auto status = CommandLine::answer(options.arguments(), std::cout, std::cerr)) {
        std::cout.flush();
        return *status;
    }
    // An argument the program does not know is ignored, but not in silence.
    if (const auto unknown = CommandLine::unknownArguments(options.arguments()); !unknown.empty())
        std::fprintf(stderr, "%s\n", CommandLine::ignoredLine(unknown).c_str());
    // An output file is written under exactly the name given, or not at all: this run,
    // and a running pet that would be handed the report path, would otherwise write it
    // under another name and count that as done.
    if (const auto refused = options.unusableOutputPath()) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return 1;
    }
    // Autostart only writes or removes a file: no display needed.
    if (const auto status = Autostart::handleOption(options.arguments()))
        return *status;
    // The settings live under the configuration folder; without one there is no folder
    // the user chose, and nothing is written anywhere else.
    if (standardStoreFile().empty()) {
        std::fputs("furrowkin：找不到存放设置的文件夹（XDG_CONFIG_HOME 与 HOME 都不是绝对路径，"
                   "账户也没有主目录）\n",
                   stderr);
        return 1;
    }

    // The platform is settled first: the single instance is scoped by the display the
    // program will use.
    chooseXWaylandWhenNeeded(options);

    // One pet per user, display and settings store: a later ordinary run of the same
    // scope hands its requests to the running one and ends. This needs no display of its
    // own, so it comes before the display check. Diagnostic runs neither ask nor answer.
    // The instance lives until the event loop has ended and is dropped before the
    // application object.
    std::unique_ptr<SingleInstance> instance;
    if (SingleInstance::appliesTo(options)) {
        const auto requests = ForwardedRequest::fromOptions(options, workingDirectory());
        instance = std::make_unique<SingleInstance>(
            SingleInstance::defaultServerName(InstanceScope::current(options)));
        // With an unusable option the running instance is only looked for: the message
        // applies to it, while a first start ignores such a value as always.
        switch (instance->start(requests ? *requests : std::vector<ForwardedRequest>{})) {
        case SingleInstance::Start::handedOver:
            if (!requests) {
                std::fprintf(stderr, "furrowkin：另一个 furrowkin 正在运行；%s\n",
                             requests.error().c_str());
                return 1;
            }
            return 0;
        case SingleInstance::Start::refused:
            sayRefused(*instance->refusal());
            return 1;
        case SingleInstance::Start::notAnswering:
            std::fputs("furrowkin：另一个 furrowkin 正在运行，但没有回应；不再启动第二个\n",
                       stderr);
            return 1;
        case SingleInstance::Start::busy:
            std::fputs("furrowkin：另一个 furrowkin 正在启动，没有及时让出启动锁；不再启动第二个\n",
                       stderr);
            return 1;
        case SingleInstance::Start::primary:
        case SingleInstance::Start::unguarded:
            break;
        }
    }

    if (const auto missing = missingDesktop(options)) {
        std::fprintf(stderr, "furrowkin 需要图形桌面（X11 或 Wayland）：%s\n", missing->c_str());
        return 1;
    }

    // A platform plugin that cannot be loaded or started ends the program from inside
    // the application object (qFatal, then abort): say so the way a missing desktop is
    // said, with status 1.
    platformInUse() = chosenPlatform(options);
    const QtMessageHandler previous = qInstallMessageHandler(&platformFailureHandler);
    previousHandler() = previous;
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setOrganizationName(QStringLiteral("plotbench"));
    QApplication::setApplicationName(QStringLiteral("furrowkin"));
    QApplication::setApplicationVersion(
        QString::fromUtf8(BuildVersion::package.data(), BuildVersion::package.size()));
    QtChineseCatalogue::install(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.plotbench.furrowkin"));
    // Every window (the pet, the settings window) carries the launcher's icon.
    QGuiApplication::setWindowIcon(ApplicationIcon::icon());
    // The pet and the tray keep the program alive; closing the settings window must not
    // end it (an abandoned first-use setup ends it explicitly).
    QApplication::setQuitOnLastWindowClosed(false);

    // The application does not own its delegate; this frame keeps it for as long as the
    // event loop runs.
    AppDelegate delegate(QApplication::arguments());
    DiagnosticRuns diagnostics(delegate);
    diagnostics.attach();
    PaintStats::listenToPetViews();
    ForwardedRequestHandler forwardedRequests(delegate, [&diagnostics](const QString& path) {
        return DiagnosticRuns::writeJSON(diagnostics.launchReport(), path);
    });
    QTimer::singleShot(0, &delegate, [&delegate, &instance, &forwardedRequests] {
        delegate.applicationDidFinishLaunching();
        // Later starts are answered once the launch handler has made the session.
        if (instance && instance->isPrimary())
            instance->setHandler([&forwardedRequests](const ForwardedRequest& request) {
                return forwardedRequests.handle(request);
            });
    });
    const int status = QApplication::exec();
    instance.reset();
    return status;
}

} // namespace furrowkin
