#include "app/AppDelegate.h"

#include "app/PetWindow.h"
#include "app/StartupInteractionTests.h"
#include "model/SceneStyle.h"
#include "platform/AtomicFile.h"
#include "platform/Fatal.h"
#include "platform/Iso8601.h"
#include "platform/Numbers.h"
#include "platform/Uuid.h"
#include "platform/qt/ApplicationState.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/ImageFile.h"
#include "platform/qt/WindowLevel.h"
#include "platform/x11/X11Windows.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace furrowkin {
namespace {

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The tray icon: the glyph "锄" drawn dark on a light halo, legible on light and
/// dark panels alike.
QIcon statusGlyphIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(uiFont(std::max(10, size * 7 / 8), FontSpec::Weight::bold, false));
        const QRect box(0, 0, size, size);
        const QString glyph = QStringLiteral("锄");
        painter.setPen(QColor(255, 255, 255, 200));
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx || dy)
                    painter.drawText(box.translated(dx, dy), Qt::AlignCenter, glyph);
        painter.setPen(QColor(0x2B, 0x1D, 0x14));
        painter.drawText(box, Qt::AlignCenter, glyph);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

/// The instant the self-checks fix the label clock to.
Instant fixedSelfCheckInstant() {
    const auto instant = parseIso8601("2026-11-03T13:00:00+08:00");
    require(instant.has_value(), "the fixed self-check instant parses");
    return *instant;
}

/// Keeps a pet position inside what any screen arrangement can use, so that a huge
/// value cannot overflow the conversion to whole pixels.
int clampedCoordinate(double value) {
    constexpr double limit = 1'000'000;
    return static_cast<int>(std::lround(std::clamp(value, -limit, limit)));
}

} // namespace

AppDelegate::AppDelegate(QStringList arguments, StoreAccess stores)
    : m_arguments(std::move(arguments)), m_options(toStd(m_arguments)),
      m_stores(std::move(stores)) {
    auto& state = ApplicationState::instance();
    connect(&state, &ApplicationState::didHide, this, &AppDelegate::applicationDidHide);
    connect(&state, &ApplicationState::didUnhide, this, &AppDelegate::applicationDidUnhide);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    watchScreens();
}

void AppDelegate::watchScreens() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Qt updates its screen list around these signals: look once the change is done.
    const auto later = [this] { QTimer::singleShot(0, this, &AppDelegate::screensChanged); };
    const auto watch = [this, later](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, later);
        connect(screen, &QScreen::availableGeometryChanged, this, later);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(app, &QGuiApplication::screenAdded, this, [watch, later](QScreen* screen) {
        watch(screen);
        later();
    });
    connect(app, &QGuiApplication::screenRemoved, this, later);
    connect(app, &QGuiApplication::primaryScreenChanged, this, later);
}

AppDelegate::~AppDelegate() {
    if (m_petView)
        m_petView->stopTimers();
}

SalarySession& AppDelegate::session() const {
    require(m_session != nullptr, "the salary session exists after launch");
    return *m_session;
}

// --- launch ---------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    ApplicationState::instance().setActivationPolicy(ApplicationState::Policy::accessory);

    if (m_options.has("--ui-self-test") || m_options.has("--preview")) {
        // An isolated run works on a fresh private suite and never on the user's store.
        m_testDomain = std::string(testDomainPrefix) + randomUuidText();
        auto store = m_stores.suite(*m_testDomain);
        require(store != nullptr, "the isolated key-value suite can be created");
        m_session = std::make_unique<SalarySession>(std::move(store));
    } else {
        auto store = m_stores.standard();
        require(store != nullptr, "the standard key-value store opens");
        m_session = std::make_unique<SalarySession>(std::move(store));
    }

    buildStatusMenu();
    updateMenu();

    if (const auto result = m_options.value("--ui-self-test")) {
        const QString path = qs(*result);
        QTimer::singleShot(0, this, [this, path] { startUISelfTest(path); });
    } else if (const auto image = m_options.value("--preview")) {
        const QString path = qs(*image);
        QTimer::singleShot(0, this, [this, path] { startPreview(path); });
    } else {
        QTimer::singleShot(0, this, &AppDelegate::startOrdinary);
        if (const auto report = m_options.value("--launch-report")) {
            const QString path = qs(*report);
            QTimer::singleShot(1000, this, [this, path] { writeLaunchReport(path); });
        }
    }
}

void AppDelegate::startOrdinary() {
    bootSession();
    if (session().settings() && m_options.has("--show-settings"))
        showSalarySettings();
}

void AppDelegate::bootSession() {
    if (!session().settings())
        showSalarySettings();
    else
        startConfiguredPet();
}

void AppDelegate::startConfiguredPet() {
    const auto settings = session().settings();
    if (!settings)
        return;
    if (m_petView)
        m_petView->setSalarySettings(*settings);
    else
        createPet(*settings);
    updateMenu();
    if (m_window)
        m_window->orderFrontRegardless();
    if (m_petView)
        m_petView->resumeTimers();
    keepSettingsAbovePet();
}

void AppDelegate::showSalarySettings() {
    salaryController().present();
}

void AppDelegate::reopen() {
    if (!m_session)
        return;
    // The user launched the program again because nothing of it can be seen: the pet
    // comes back too, hidden or iconified, before the settings window is put above it.
    if (m_window && !petOnScreen()) {
        m_window->orderFrontRegardless();
        if (m_petView)
            m_petView->resumeTimers();
    }
    showSalarySettings();
}

void AppDelegate::screensChanged() {
    if (m_window)
        m_window->bringOntoScreens();
}

bool AppDelegate::petOnScreen() const {
    return m_window && m_window->isVisible() && !m_window->isMinimized() &&
           !x11::isIconic(m_window.get());
}

void AppDelegate::keepSettingsAbovePet() {
    if (m_salaryController)
        m_salaryController->keepAboveOwner();
}

void AppDelegate::settingsLeft() {
    // Without a tray the pet is the only way to the menu: leaving the settings window
    // must not leave nothing of the program on screen.
    if (!m_window || petOnScreen() || QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_window->orderFrontRegardless();
    if (m_petView)
        m_petView->resumeTimers();
}

SalaryWindowController& AppDelegate::salaryController() {
    if (!m_salaryController) {
        // The controller is owned here, so its callbacks hold the delegate weakly.
        QPointer<AppDelegate> weak(this);
        m_salaryController = std::make_unique<SalaryWindowController>(
            [weak]() -> std::optional<SalarySettings> {
                if (!weak || !weak->m_session)
                    return std::nullopt;
                return weak->m_session->settings();
            },
            [weak](const SalarySettings& settings) -> SaveResult {
                if (weak && weak->m_session && weak->m_session->save(settings)) {
                    weak->startConfiguredPet();
                    return {};
                }
                return std::unexpected(std::string(saveFailure));
            },
            [weak] {
                if (!weak)
                    return;
                if (weak->m_testSetupCancellation)
                    weak->m_testSetupCancellation();
                else
                    weak->quit();
            });
        m_salaryController->setOwner(
            [weak]() -> QWidget* { return weak ? weak->m_window.get() : nullptr; });
        m_salaryController->setOnLeave([weak] {
            if (weak)
                weak->settingsLeft();
        });
    }
    return *m_salaryController;
}

void AppDelegate::createPet(const SalarySettings& settings) {
    if (m_petView)
        return;
    auto window = std::make_unique<PetWindow>();
    setWindowLevel(window.get(), m_pinned ? windowLevel::floating : windowLevel::normal);

    auto* view =
        new FarmerView(QRect(0, 0, PetWindow::width, PetWindow::height), settings, window.get());
    view->setCommandLine(m_arguments);
    view->setSelectedStyle(sceneStyle::rawValue(sceneStyle::load(*session().defaults())));
    view->setMenu(m_menu.get());
    view->setGeometry(0, 0, PetWindow::width, PetWindow::height);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(PetWindow::width / 2, PetWindow::height / 2));
    }
    placeFromCommandLine(*window);

    m_window = std::move(window);
    m_petView = view;
    ++m_petCreationCount;
}

void AppDelegate::placeFromCommandLine(PetWindow& window) const {
    const auto values = m_options.values("--pet-position", 2);
    if (!values)
        return;
    const auto x = readDecimal((*values)[0]);
    const auto y = readDecimal((*values)[1]);
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y))
        return;
    // x and y place the top-left corner, y measured downward from the top edge of the
    // first screen; Qt's global coordinates already grow downward.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int screenTop = screens.isEmpty() ? 0 : screens.front()->geometry().top();
    window.move(clampedCoordinate(*x), clampedCoordinate(*y) + screenTop);
}

void AppDelegate::releaseAnimationResources() {
    if (m_petView)
        m_petView->stopTimers();
}

void AppDelegate::quit() {
    releaseAnimationResources();
    terminate(0);
}

void AppDelegate::applicationWillTerminate() {
    releaseAnimationResources();
}

void AppDelegate::terminate(int status) {
    emit terminationRequested(status);
    QCoreApplication::exit(status);
}

// --- pet commands ------------------------------------------------------------------------

void AppDelegate::toggle() {
    if (!m_window) {
        showSalarySettings();
        return;
    }
    // An iconified pet counts as hidden: the user sees nothing, so the item shows it.
    if (petOnScreen()) {
        if (m_petView)
            m_petView->stopTimers();
        m_window->orderOut();
    } else {
        m_window->orderFrontRegardless();
        if (m_petView)
            m_petView->resumeTimers();
        keepSettingsAbovePet();
    }
}

void AppDelegate::pin() {
    if (!m_window)
        return;
    m_pinned = !m_pinned;
    require(m_pinItem != nullptr, "the pin item exists");
    m_pinItem->setChecked(m_pinned);
    setWindowLevel(m_window.get(), m_pinned ? windowLevel::floating : windowLevel::normal);
    // A level change maps the pet again on top of its level.
    keepSettingsAbovePet();
}

void AppDelegate::applicationDidHide() {
    releaseAnimationResources();
}

void AppDelegate::applicationDidUnhide() {
    if (m_petView)
        m_petView->resumeTimers();
}

// --- status menu -------------------------------------------------------------------------

namespace {

/// Gives an open popup menu the shortcuts of its own items. While a popup is open it
/// holds the keyboard, and Qt matches an item's shortcut only against the window that
/// shows the menu; a menu that pops up on its own (the pet's right click, the tray) has
/// none, so Ctrl+Q would reach the menu and do nothing. The filter closes the menu and
/// chooses the item whose shortcut the key is.
class MenuShortcuts final : public QObject {
public:
    explicit MenuShortcuts(QMenu& menu) : QObject(&menu), m_menu(menu) {
        menu.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_menu || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* item : m_menu.actions()) {
            if (item->isEnabled() && item->isVisible() && !item->shortcut().isEmpty() &&
                item->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                m_menu.close();
                item->trigger();
                return true;
            }
        }
        return false;
    }

private:
    QMenu& m_menu;
};

} // namespace

void AppDelegate::buildStatusMenu() {
    if (m_menu)
        return;
    m_menu = std::make_unique<QMenu>();
    QMenu* menu = m_menu.get();

    QAction* toggleItem = menu->addAction(QStringLiteral("显示 / 隐藏"));
    connect(toggleItem, &QAction::triggered, this, [this] { toggle(); });

    m_pinItem = menu->addAction(QStringLiteral("置顶"));
    m_pinItem->setCheckable(true);
    m_pinItem->setChecked(true);
    connect(m_pinItem, &QAction::triggered, this, [this] {
        pin();
        // A checkable item flips itself when chosen; its state follows `pinned` only.
        m_pinItem->setChecked(m_pinned);
    });

    menu->addSeparator();

    const std::pair<const char*, std::string_view> scenes[] = {
        {"池塘钓鱼", sceneStyle::rawValue(SceneStyle::fishing)},
        {"农民锄地", sceneStyle::rawValue(SceneStyle::farm)},
    };
    for (const auto& [title, raw] : scenes) {
        QAction* item = menu->addAction(QString::fromUtf8(title));
        item->setCheckable(true);
        item->setChecked(false);
        item->setData(qs(raw));
        connect(item, &QAction::triggered, this, [this, item] {
            changeStyle(item);
            updateMenu();
        });
        m_styleItems.push_back(item);
    }

    menu->addSeparator();

    QAction* settingsItem = menu->addAction(QStringLiteral("薪资与时间设置…"));
    connect(settingsItem, &QAction::triggered, this, [this] { showSalarySettings(); });

    QAction* quitItem = menu->addAction(QStringLiteral("退出 furrowkin"));
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitItem, &QAction::triggered, this, [this] { quit(); });

    for (QAction* item : menu->actions())
        item->setEnabled(true);
    new MenuShortcuts(*menu);

    m_status = std::make_unique<QSystemTrayIcon>();
    m_status->setIcon(statusGlyphIcon());
    m_status->setToolTip(QStringLiteral("furrowkin"));
    m_status->setContextMenu(menu);
    connect(m_status.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && m_menu)
                    m_menu->popup(QCursor::pos());
            });
    // Shown wherever a tray may appear: an X11 desktop picks the icon up once a tray
    // host starts. Platforms without any tray (offscreen) are left alone.
    if (QSystemTrayIcon::isSystemTrayAvailable() || x11::available())
        m_status->show();

    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_testDomain && !m_trayNoticeGiven) {
        m_trayNoticeGiven = true;
        std::fputs("furrowkin：没有可用的系统托盘，菜单请在桌宠上点右键打开。\n", stderr);
        std::fflush(stderr);
    }
}

void AppDelegate::updateMenu() {
    require(m_pinItem != nullptr, "the pin item exists");
    const bool hasPet = m_petView != nullptr;
    m_pinItem->setEnabled(hasPet);
    for (QAction* item : m_styleItems) {
        item->setEnabled(hasPet);
        const QVariant raw = item->data();
        const bool on = hasPet && raw.typeId() == QMetaType::QString &&
                        raw.toString().toStdString() == m_petView->selectedStyle();
        item->setChecked(on);
    }
}

void AppDelegate::changeStyle(QAction* item) {
    if (!m_petView || !item)
        return;
    const QVariant raw = item->data();
    if (raw.typeId() != QMetaType::QString)
        return;
    const std::string style = raw.toString().toStdString();
    if (style == m_petView->selectedStyle())
        return;
    m_petView->setSelectedStyle(style);
    session().defaults()->setText(sceneStyle::storeKey, style);
    updateMenu();
}

// --- diagnostic runs ---------------------------------------------------------------------

bool AppDelegate::writeJSON(const nlohmann::json& object, const QString& path) {
    std::string text;
    try {
        // nlohmann's object type is an ordered map: keys come out sorted at every level.
        text = object.dump(2);
        text.push_back('\n');
    } catch (const nlohmann::json::exception& error) {
        qWarning("Result write failed: %s", error.what());
        return false;
    }
    const auto written = AtomicFile::write(QFile::encodeName(path).toStdString(), text);
    if (!written)
        qWarning("Result write failed: %s", written.error().c_str());
    return written.has_value();
}

nlohmann::json AppDelegate::launchReport() {
    QWidget* settingsWindow = salaryController().window();
    nlohmann::json report = nlohmann::json::object();
    report["version"] = std::string(version);
    report["pid"] = static_cast<std::int32_t>(::getpid());
    report["hasValidStoredConfig"] = SalarySettings::loadValid(*session().defaults()).has_value();
    report["setupRequired"] = !session().settings().has_value();
    report["petConstructed"] = m_petView != nullptr;
    report["petVisible"] = m_window != nullptr && m_window->isVisible();
    report["petCreationCount"] = m_petCreationCount;
    report["settingsVisible"] = settingsWindow != nullptr && settingsWindow->isVisible();
    report["settingsKeyWindow"] =
        settingsWindow != nullptr && SalaryWindowController::isKeyWindow(settingsWindow);
    report["currentStyle"] = m_petView ? m_petView->selectedStyle() : std::string("not-started");
    return report;
}

void AppDelegate::writeLaunchReport(const QString& path) {
    writeJSON(launchReport(), path);
}

void AppDelegate::startPreview(const QString& path) {
    bool written = false;
    if (m_options.has("--settings-preview")) {
        written = salaryController().exportPreview(path);
    } else {
        createPet(SalarySettings::default_);
        if (m_petView)
            written = m_petView->exportPreview(path);
    }
    if (!written) {
        const std::string& reason = lastImageFileFailure();
        if (reason.empty())
            std::fprintf(stderr, "furrowkin：预览图片无法写入 %s\n", qPrintable(path));
        else
            std::fprintf(stderr, "furrowkin：预览图片无法写入 %s（%s）\n", qPrintable(path),
                         reason.c_str());
        std::fflush(stderr);
    }
    cleanupTestDomain();
    terminate(written ? 0 : 1);
}

void AppDelegate::cleanupTestDomain() {
    if (!m_testDomain)
        return;
    m_stores.remove(*m_testDomain);
}

void AppDelegate::startUISelfTest(const QString& resultPath) {
    std::optional<QString> preview;
    if (const auto value = m_options.value("--settings-preview"))
        preview = qs(*value);
    bootSession();
    QPointer<AppDelegate> weak(this);
    StartupInteractionTests::runStartupInteractionTests(
        *this, preview, [weak, resultPath](nlohmann::json startup) {
            if (!weak)
                return;
            AppDelegate& app = *weak;
            const auto startupStatus = startup.find("status");
            const bool passed = startupStatus != startup.end() && *startupStatus == "PASS";
            if (!passed || !app.m_petView) {
                // A result that could not be written is not a finished run: the caller
                // would otherwise read an old file or none as this run's outcome.
                const bool written = writeJSON(startup, resultPath);
                app.cleanupTestDomain();
                app.terminate(written ? 0 : 1);
                return;
            }
            app.m_petView->verifySalaryRefresh();
            const Instant fixed = fixedSelfCheckInstant();
            app.m_petView->setSalaryDateProvider([fixed] { return fixed; });
            SalaryWindowController::runInteractionTests(
                *app.m_petView, std::nullopt,
                [weak, resultPath, startup = std::move(startup)](nlohmann::json editing) {
                    nlohmann::json combined = nlohmann::json::object();
                    const auto status = editing.find("status");
                    combined["status"] = status != editing.end() && status->is_string()
                                             ? status->get<std::string>()
                                             : std::string("FAIL");
                    combined["startup"] = startup;
                    combined["editing"] = std::move(editing);
                    const bool written = writeJSON(combined, resultPath);
                    if (!weak)
                        return;
                    weak->cleanupTestDomain();
                    weak->terminate(written ? 0 : 1);
                });
        });
}

void AppDelegate::reloadTestSession() {
    require(m_testDomain.has_value(), "reloadTestSession runs only in an isolated run");
    if (m_petView)
        m_petView->stopTimers();
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
    m_petView = nullptr;
    m_petCreationCount = 0;
    auto store = session().defaults();
    m_session = std::make_unique<SalarySession>(std::move(store));
    updateMenu();
    bootSession();
}

// --- a later start's requests ------------------------------------------------------------

ForwardedRequest::Outcome AppDelegate::handleForwardedRequest(const ForwardedRequest& request) {
    using Outcome = ForwardedRequest::Outcome;
    if (!m_session)
        return Outcome::failed; // still launching
    switch (request.kind) {
    case ForwardedRequest::Kind::showSettings:
        // The user started the program again because nothing of it can be seen: the
        // pet comes back too, then the settings window above it.
        reopen();
        return Outcome::done;
    case ForwardedRequest::Kind::petPosition: {
        if (!m_window)
            return Outcome::noPet;
        // The same reading of x and y as at the start: the top-left corner, y downward
        // from the top edge of the first screen.
        const QList<QScreen*> screens = QGuiApplication::screens();
        const int screenTop = screens.isEmpty() ? 0 : screens.front()->geometry().top();
        m_window->move(clampedCoordinate(request.x), clampedCoordinate(request.y) + screenTop);
        return Outcome::done;
    }
    case ForwardedRequest::Kind::launchReport: {
        // The writer reads what it wrote back from the disk before it reports success.
        const QString path = QFile::decodeName(request.path);
        return writeJSON(launchReport(), path) ? Outcome::done : Outcome::failed;
    }
    }
    return Outcome::failed;
}

} // namespace furrowkin
