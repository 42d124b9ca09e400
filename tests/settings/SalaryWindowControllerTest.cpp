/*
 * Exercises a settings window for a daily wage and working hours through real focus, key presses
 * and clicks, checking texts, geometry, saves, cancellations and the application's activation
 * policy. The harness supplies the controller's three callbacks from its own fields, so a test
 * sets the starting settings, presents the window, acts on it and then reads back what the
 * callbacks recorded. A successful save feeds the harness's current settings, which a later
 * presentation shows. The activation policy belongs to one shared application object, so it is
 * reset before each test and, where a loop disturbs it, inside the loop too.
 */
#include "settings/SalaryWindowController.h"

#include "diagnostics/KeyDriver.h"
#include "model/SalarySettings.h"
#include "platform/qt/ApplicationState.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {
namespace {

using Policy = ApplicationState::Policy;

QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

/// A controller over in-memory settings that records what reached its callbacks.
struct Harness {
    // Empty means that no settings exist yet, which the window treats as first use; a value puts
    // it in editing mode.
    std::optional<SalarySettings> current;
    std::vector<SalarySettings> saves;
    // While set, the save callback returns this text as its error, and the window is expected to
    // show it unchanged.
    std::optional<std::string> saveFailure;
    int cancellations = 0;
    // Declared last because the callbacks capture this and use the fields above: those are built
    // before the controller and outlive it during destruction. A copied harness would hold
    // callbacks that still point at the original.
    SalaryWindowController controller{[this] { return current; },
                                      [this](const SalarySettings& settings) -> SaveResult {
                                          // The attempt is recorded before the failure check, so
                                          // saves counts failed attempts as well as successful
                                          // ones.
                                          saves.push_back(settings);
                                          if (saveFailure)
                                              return std::unexpected(*saveFailure);
                                          // Reached on success alone, so a failed save leaves the
                                          // earlier settings, and with them the first-use or
                                          // editing mode, as they were.
                                          current = settings;
                                          return {};
                                      },
                                      [this] { ++cancellations; }};

    explicit Harness(std::optional<SalarySettings> settings = std::nullopt) : current(settings) {}

    QWidget* window() const { return controller.window(); }

    /// Presents and waits until the window is active, as a user would see it.
    void present() {
        controller.present();
        // A fatal assertion in a helper leaves just the helper. If the window does not become
        // active, the failure is recorded but the calling test carries on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }

    // setText emits textChanged but not textEdited, so the summary checks that follow a fill rely
    // on the controller reacting to programmatic changes. It sends no key events and does not move
    // the focus, which stays where present() put it.
    void fill(const char* wage, const char* start, const char* end) {
        controller.wage()->setText(qs(wage));
        controller.start()->setText(qs(start));
        controller.end()->setText(qs(end));
    }
};

// SetUp runs once per test, not once per loop round. Without it, a test that ends with its window
// still up could leave the regular policy to the next one, and checks for a return to accessory
// would start from the wrong state.
class SalaryWindowTest : public ::testing::Test {
protected:
    // The program runs as an accessory application; the window switches to regular.
    void SetUp() override { ApplicationState::instance().setActivationPolicy(Policy::accessory); }
    static Policy policy() { return ApplicationState::instance().activationPolicy(); }
};

// Matches top-level widgets by title, not by pointer, so a second window created by mistake is
// counted as well. It can also be called after the controller is gone.
int visibleSettingsWindows() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == SalaryWindowController::windowTitle())
            ++count;
    return count;
}

TEST_F(SalaryWindowTest, BuildsTheFixedWindowHiddenAndEmpty) {
    Harness h;
    QWidget* window = h.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), qs("薪资与时间设置"));
    EXPECT_FALSE(window->isVisible());
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(440, 330));
    EXPECT_EQ(window->maximumSize(), QSize(440, 330));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    // Frames given with a bottom-left origin land at top = 330 - y - height.
    const struct {
        const char* name;
        QWidget* widget;
        QRect geometry;
    } frames[] = {
        {"heading", h.controller.heading(), {24, 28, 396, 22}},
        {"wage", h.controller.wage(), {210, 68, 198, 28}},
        {"start", h.controller.start(), {210, 110, 198, 28}},
        {"end", h.controller.end(), {210, 152, 198, 28}},
        {"summary", h.controller.summary(), {24, 222, 390, 20}},
        {"errorLabel", h.controller.errorLabel(), {24, 245, 390, 40}},
        {"cancel", h.controller.cancelButton(), {242, 290, 80, 30}},
        {"save", h.controller.saveButton(), {326, 290, 86, 30}},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        // Fatal because the next two checks dereference the widget.
        ASSERT_NE(frame.widget, nullptr);
        EXPECT_EQ(frame.widget->parentWidget(), window);
        EXPECT_EQ(frame.widget->geometry(), frame.geometry);
    }

    const struct {
        QLineEdit* field;
        const char* placeholder;
    } fields[] = {{h.controller.wage(), "请输入日薪"},
                  {h.controller.start(), "HH:mm"},
                  {h.controller.end(), "HH:mm"}};
    for (const auto& field : fields) {
        EXPECT_TRUE(field.field->text().isEmpty());
        EXPECT_EQ(field.field->placeholderText(), qs(field.placeholder));
        EXPECT_EQ(field.field->font().pixelSize(), 14);
    }
    EXPECT_EQ(h.controller.heading()->font().pixelSize(), 13);
    EXPECT_TRUE(h.controller.heading()->text().isEmpty());
    EXPECT_TRUE(h.controller.summary()->text().isEmpty());
    EXPECT_TRUE(h.controller.errorLabel()->wordWrap());
    EXPECT_EQ(h.controller.cancelButton()->text(), qs("取消"));
    EXPECT_EQ(h.controller.saveButton()->text(), qs("保存"));

    QStringList captions;
    // findChildren searches recursively and also returns the heading, summary and error labels, so
    // the captions are checked by containment and not by count or order.
    for (const QLabel* label : window->findChildren<QLabel*>())
        captions << label->text();
    for (const char* text : {"日薪（元）", "上班时间（HH:mm）", "下班时间（HH:mm）",
                             "24 小时制；下班时间须晚于上班时间（同日）。"})
        EXPECT_TRUE(captions.contains(qs(text))) << text;
    EXPECT_FALSE(h.controller.hasPresented());
}

TEST_F(SalaryWindowTest, PresentFillsTheModeAndTakesTheKeyboard) {
    // Times in SalarySettings are minutes after midnight: 540 is 9 x 60, or 09:00, and 1020 is 17
    // x 60, or 17:00. The summary divides the wage by the hours between them: 800 / 8 = 100.00,
    // and for the default 350 / 10 = 35.00.
    const struct {
        const char* name;
        std::optional<SalarySettings> current;
        const char* heading;
        const char* cancel;
        const char* wage;
        const char* start;
        const char* end;
        const char* summary;
    } cases[] = {
        {"first use", std::nullopt, "首次使用，请先设置日薪与上下班时间", "退出", "", "", "",
         "三项必填；保存有效配置后才开始显示桌面金额。"},
        {"editing default", SalarySettings::default_, "按北京时间，工作时段内均匀累计", "取消",
         "350.00", "10:00", "20:00", "工作 10.00 小时 · 每小时 35.00 元"},
        {"editing 800", SalarySettings{800, 540, 1020}, "按北京时间，工作时段内均匀累计", "取消",
         "800.00", "09:00", "17:00", "工作 8.00 小时 · 每小时 100.00 元"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.current);
        h.present();
        EXPECT_TRUE(h.controller.hasPresented());
        EXPECT_EQ(h.controller.heading()->text(), qs(c.heading));
        EXPECT_EQ(h.controller.cancelButton()->text(), qs(c.cancel));
        EXPECT_EQ(h.controller.wage()->text(), qs(c.wage));
        EXPECT_EQ(h.controller.start()->text(), qs(c.start));
        EXPECT_EQ(h.controller.end()->text(), qs(c.end));
        EXPECT_EQ(h.controller.summary()->text(), qs(c.summary));
        EXPECT_TRUE(h.controller.errorLabel()->text().isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), h.controller.wage());
        EXPECT_TRUE(KeyDriver::isKeyWindow(h.window()));
        EXPECT_EQ(policy(), Policy::regular);
        EXPECT_TRUE(h.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

TEST_F(SalaryWindowTest, SummaryFollowsEveryChange) {
    Harness h;
    h.present();
    // Both figures are rounded to two decimals: 100 / 7 = 14.2857 gives 14.29, and 00:00 to 23:59
    // is 1439 minutes, 1439 / 60 = 23.983, giving 23.98. A wage of 0 is valid. A one-digit hour
    // and a reversed order both fall back to the first-use hint.
    const struct {
        const char* wage;
        const char* start;
        const char* end;
        const char* summary;
    } cases[] = {
        {"100", "09:00", "16:00", "工作 7.00 小时 · 每小时 14.29 元"},
        {"0", "00:00", "23:59", "工作 23.98 小时 · 每小时 0.00 元"},
        {"100", "9:00", "16:00", "三项必填；保存有效配置后才开始显示桌面金额。"},
        {"100", "16:00", "09:00", "三项必填；保存有效配置后才开始显示桌面金额。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wage + std::string(" ") + c.start + "-" + c.end);
        h.fill(c.wage, c.start, c.end);
        EXPECT_EQ(h.controller.summary()->text(), qs(c.summary));
    }
    // Editing mode has its own hint for unusable input.
    h.current = SalarySettings::default_;
    h.controller.wage()->setText(qs("abc"));
    EXPECT_EQ(h.controller.summary()->text(), qs("保存前请检查日薪及时间格式。"));
}

TEST_F(SalaryWindowTest, InvalidInputStaysInTheWindowWithTheFirstError) {
    // Checks run in the order wage, time format, time order, and the first failure wins. 24:00 is
    // refused as a time, and equal start and end times count as an order error, so the end must be
    // strictly later.
    const struct {
        const char* wage;
        const char* start;
        const char* end;
        InputError error;
    } cases[] = {
        {"", "", "", InputError::wage},
        {"NaN", "9:00", "06:00", InputError::wage}, // a bad wage hides the bad times
        {"800", "9:00", "06:00", InputError::time}, // a time error hides the order error
        {"800", "09:00", "24:00", InputError::time},
        {"800", "10:00", "10:00", InputError::order},
        {"800", "22:00", "06:00", InputError::order},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wage + std::string(" ") + c.start + "-" + c.end);
        Harness h;
        h.present();
        h.fill(c.wage, c.start, c.end);
        // Filling the fields did not move the focus, so Return arrives in the wage field, as it
        // would for a user who has just opened the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(h.saves.empty());
        EXPECT_TRUE(h.window()->isVisible());
        EXPECT_EQ(h.controller.errorLabel()->text(),
                  QString::fromStdString(std::string(message(c.error))));
        EXPECT_EQ(h.controller.wage()->text(), qs(c.wage));
        EXPECT_EQ(h.controller.start()->text(), qs(c.start));
        EXPECT_EQ(h.controller.end()->text(), qs(c.end));
        EXPECT_EQ(policy(), Policy::regular);
        // The next change clears the message.
        QTest::keyClick(h.controller.end(), Qt::Key_0);
        EXPECT_TRUE(h.controller.errorLabel()->text().isEmpty());
    }
}

TEST_F(SalaryWindowTest, SaveFailureIsShownAndTheWindowStaysForARetry) {
    Harness h(SalarySettings::default_);
    h.saveFailure = "配置保存失败，请重试；尚未启动桌面金额。";
    h.present();
    h.fill("800", "09:00", "17:00");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(h.saves.size(), 1u); // Return is handled once, not again by the window
    EXPECT_EQ(h.controller.errorLabel()->text(), qs("配置保存失败，请重试；尚未启动桌面金额。"));
    EXPECT_TRUE(h.window()->isVisible());
    EXPECT_EQ(h.controller.wage()->text(), qs("800"));
    EXPECT_EQ(policy(), Policy::regular);

    // The fields are not filled again: the retry must save the text kept from the failed attempt.
    // It uses the button where the first attempt used Return, so both routes to saving are
    // covered.
    h.saveFailure.reset();
    h.controller.saveButton()->click();
    ASSERT_EQ(h.saves.size(), 2u);
    EXPECT_EQ(h.saves.back(), (SalarySettings{800, 540, 1020}));
    EXPECT_FALSE(h.window()->isVisible());
    EXPECT_EQ(policy(), Policy::accessory);
}

TEST_F(SalaryWindowTest, KeyboardAloneFillsAndSaves) {
    // Qt reports the main Return key and the keypad's Enter as different keys, so both have to be
    // handled.
    for (const Qt::Key confirm : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(confirm == Qt::Key_Return ? "Return" : "Enter");
        Harness h;
        h.present();
        // Looks up the focused widget at the moment of the call, so the same helper types into
        // whichever field the last Tab reached.
        const auto typeHere = [](const char* text) {
            QTest::keyClicks(QApplication::focusWidget(), qs(text));
        };
        typeHere("800");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), h.controller.start());
        typeHere("09:00");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), h.controller.end());
        typeHere("17:00");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Going straight from the end time to the wage also shows that neither button is a stop on
        // the way round.
        EXPECT_EQ(QApplication::focusWidget(), h.controller.wage()); // Tab wraps
        QTest::keyClick(QApplication::focusWidget(), confirm);
        ASSERT_EQ(h.saves.size(), 1u);
        EXPECT_EQ(h.saves.front(), (SalarySettings{800, 540, 1020}));
        EXPECT_FALSE(h.window()->isVisible());
        EXPECT_EQ(policy(), Policy::accessory);

        // The next presentation shows what was saved, with the keyboard in the wage.
        h.present();
        EXPECT_EQ(h.controller.wage()->text(), qs("800.00"));
        EXPECT_EQ(h.controller.start()->text(), qs("09:00"));
        EXPECT_EQ(h.controller.end()->text(), qs("17:00"));
        EXPECT_EQ(QApplication::focusWidget(), h.controller.wage());
        h.window()->close();
        EXPECT_EQ(h.saves.size(), 1u);
        EXPECT_EQ(h.cancellations, 0);
    }
}

TEST_F(SalaryWindowTest, EveryWayOutReportsAnAbandonedSetupOnce) {
    enum class Way { escape, cancelButton, closeButton, syntheticEscape };
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"Escape", Way::escape},
                {"Cancel", Way::cancelButton},
                {"close", Way::closeButton},
                {"Escape sent through the application", Way::syntheticEscape}};
    for (const auto& way : ways) {
        for (const bool firstUse : {true, false}) {
            SCOPED_TRACE(std::string(way.name) + (firstUse ? ", first use" : ", editing"));
            // The previous round ended by setting the regular policy by hand, so each round has to
            // start from accessory again for the check after the way out to mean anything.
            ApplicationState::instance().setActivationPolicy(Policy::accessory);
            Harness h(firstUse ? std::nullopt : std::optional(SalarySettings::default_));
            h.present();
            QTest::keyClicks(h.controller.wage(), qs("800"));
            switch (way.way) {
            case Way::escape:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            case Way::cancelButton:
                h.controller.cancelButton()->click();
                break;
            case Way::closeButton:
                h.window()->close();
                break;
            case Way::syntheticEscape:
                KeyDriver::sendEscape(h.window());
                break;
            }
            // Leaving counts as a cancellation only while no settings exist; abandoning an edit
            // keeps the old settings and is not reported.
            EXPECT_EQ(h.cancellations, firstUse ? 1 : 0);
            EXPECT_TRUE(h.saves.empty());
            EXPECT_FALSE(h.window()->isVisible());
            EXPECT_EQ(policy(), Policy::accessory);
            // Restoring again changes nothing.
            ApplicationState::instance().setActivationPolicy(Policy::regular);
            h.controller.restorePolicy();
            EXPECT_EQ(policy(), Policy::regular);
        }
    }
}

TEST_F(SalaryWindowTest, PresentKeepsTypedTextOnlyWhileTheWindowIsUp) {
    Harness h(SalarySettings::default_);
    h.present();
    QTest::keyClicks(h.controller.wage(), qs("9"));
    // Whether the 9 replaces or extends the wage depends on the field's selection, so the result
    // is read back instead of being spelled out.
    const QString typed = h.controller.wage()->text();
    h.controller.present();
    EXPECT_EQ(h.controller.wage()->text(), typed);

    // A second presentation keeps the policy found by the first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The policy was already regular at the second present(). Remembering it again at that point
    // would make Escape restore regular instead of accessory.
    EXPECT_EQ(policy(), Policy::accessory);

    // Hidden, the discarded draft is replaced by the current settings.
    h.present();
    EXPECT_EQ(h.controller.wage()->text(), qs("350.00"));
}

TEST_F(SalaryWindowTest, OneWindowForAnyNumberOfPresentations) {
    Harness h;
    QWidget* const window = h.window();
    // Rounds 0 and 2 close the window and rounds 1 and 3 dismiss it. No settings are ever saved,
    // so the two closes are abandoned setups and give the 2 cancellations expected below.
    for (int i = 0; i < 4; ++i) {
        h.present();
        h.controller.present();
        EXPECT_EQ(h.window(), window);
        EXPECT_EQ(visibleSettingsWindows(), 1);
        if (i % 2)
            h.controller.dismiss();
        else
            window->close();
    }
    EXPECT_EQ(visibleSettingsWindows(), 0);
    EXPECT_EQ(h.cancellations, 2); // only the closes, dismiss reports nothing
}

TEST_F(SalaryWindowTest, DeferredReactivationStopsWhenHiddenOrGone) {
    {
        Harness h;
        h.present();
        h.controller.dismiss();
        // qWait keeps the event loop running, so a step left pending by present() gets the chance
        // to fire and would show up as a visible or active window.
        QTest::qWait(200);
        EXPECT_FALSE(h.window()->isVisible());
        EXPECT_FALSE(KeyDriver::isKeyWindow(h.window()));
    }
    {
        // Held by pointer so that the controller can be destroyed in the middle of the block while
        // the test goes on running the event loop.
        auto h = std::make_unique<Harness>();
        h->present();
        h.reset(); // the pending step must not touch the destroyed controller
        QTest::qWait(200);
        EXPECT_EQ(visibleSettingsWindows(), 0);
    }
}

TEST_F(SalaryWindowTest, NumbersIgnoreTheLocale) {
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        FAIL() << "de_DE.UTF-8 is not generated on this machine (scripts/bootstrap generates it)";
    // German writes a decimal comma, which would turn 350.00 into 350,00. The C locale and Qt's
    // default locale are separate settings, so both are switched to catch formatting through
    // either one.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Harness h(SalarySettings::default_);
    h.present();
    EXPECT_EQ(h.controller.wage()->text(), qs("350.00"));
    EXPECT_EQ(h.controller.summary()->text(), qs("工作 10.00 小时 · 每小时 35.00 元"));
    // Both settings apply to the whole process and would otherwise carry over into the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(SalaryWindowTest, PreviewPaintsTheContentOverOpaqueLightGrey) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Harness h;
    const QString path = dir.filePath("settings.png");
    // The window has not been presented, so the export has to render it while hidden, without
    // showing it, changing the policy or reporting a cancellation.
    ASSERT_TRUE(h.controller.exportPreview(path));
    EXPECT_FALSE(h.window()->isVisible());
    EXPECT_EQ(policy(), Policy::accessory);
    EXPECT_EQ(h.cancellations, 0);

    const QImage image(path);
    ASSERT_EQ(image.size(), QSize(440, 330));
    // This pixel lies in the margin, since the leftmost child starts at x = 24 and the topmost at
    // y = 28, so it shows the bare background. The one checked next, (439, 329), is the last pixel
    // of the 440 x 330 picture.
    EXPECT_EQ(image.pixel(2, 2), qRgba(240, 240, 240, 255));
    EXPECT_EQ(qAlpha(image.pixel(439, 329)), 255);
    // The heading's text is drawn: the first-use heading darkens some of its pixels.
    int dark = 0;
    // The loops cover the heading's frame, x 24 to 419 and y 28 to 49. Each pixel darker than
    // mid-grey adds 1, and more than 50 of the 396 x 22 = 8712 must be dark, a bound loose enough
    // not to depend on the exact font.
    for (int y = 28; y < 50; ++y)
        for (int x = 24; x < 420; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);

    // A folder that does not exist makes the write fail, and it must not be created as a side
    // effect. An empty path is refused in the same way, with false.
    EXPECT_FALSE(h.controller.cachePreview(dir.filePath("missing/settings.png")));
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
    EXPECT_FALSE(h.controller.cachePreview(QString()));
}

} // namespace
} // namespace furrowkin
