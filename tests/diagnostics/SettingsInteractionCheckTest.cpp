#include "diagnostics/SettingsInteractionCheck.h"

#include "InteractionChecks.h"
#include "model/SalaryLabelTarget.h"
#include "model/SalarySettings.h"
#include "platform/core/Iso8601.h"
#include "platform/qt/ApplicationState.h"
#include "settings/SalaryWindowController.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin {
namespace {

/// A pet whose label clock stands at 13:00 Beijing time.
struct FakePet final : SalaryLabelTarget {
    SalarySettings settings = SalarySettings::default_;
    bool adopts = true;
    Instant now = *parseIso8601("2026-11-03T13:00:00+08:00");

    void applySalarySettings(const SalarySettings& next) override {
        if (adopts)
            settings = next;
    }
    std::string displayedSalaryLabel() const override { return settings.label(now); }
    Instant salaryNow() const override { return now; }
};

/// Takes the keyboard focus away from every text field once the settings window has
/// been hidden for the first time, as if the field editor had become unavailable.
class FocusThief final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        if (event->type() == QEvent::Hide && widget->isWindow() &&
            widget->windowTitle() == SalaryWindowController::windowTitle())
            m_armed = true;
        if (m_armed && event->type() == QEvent::FocusIn && widget->inherits("QLineEdit"))
            widget->clearFocus();
        return false;
    }

private:
    bool m_armed = false;
};

int settingsWindows() {
    int count = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == SalaryWindowController::windowTitle())
            ++count;
    return count;
}

TEST(SettingsInteractionCheckTest, ReportsTheOutcomeOnceWithTheWindowPutAway) {
    enum class Fault { none, petIgnoresSave, noFieldEditor, previewUnwritable };
    const struct {
        const char* name;
        Fault fault;
        const char* status;
        const char* error;
    } cases[] = {
        {"sound", Fault::none, "PASS", nullptr},
        {"pet label not updated", Fault::petIgnoresSave, "FAIL", "saveImmediatelyUpdatesLabel"},
        {"field editor unavailable", Fault::noFieldEditor, "FAIL", "No native field editor"},
        {"preview not writable", Fault::previewUnwritable, "FAIL", "settingsPreviewWritten"},
    };
    const auto& checkNames = furrowkin::testing::interactionCheckNames;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationState::instance().setActivationPolicy(ApplicationState::Policy::accessory);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString preview = dir.filePath(
            c.fault == Fault::previewUnwritable ? "missing/settings.png" : "settings.png");
        FakePet pet;
        pet.adopts = c.fault != Fault::petIgnoresSave;
        FocusThief thief;
        if (c.fault == Fault::noFieldEditor)
            qApp->installEventFilter(&thief);

        std::vector<nlohmann::json> results;
        // A short spacing: the offscreen platform has no window manager to wait for. It
        // stays longer than the window's second activation (0.1 s after it is shown), so
        // that activation still comes before the next stage, as in the program's run.
        SettingsInteractionCheck::start(
            pet, preview, [&](nlohmann::json result) { results.push_back(std::move(result)); },
            std::chrono::milliseconds(150));
        EXPECT_TRUE(results.empty()); // nothing runs before the event loop does
        EXPECT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 15000));
        QTest::qWait(700); // no second report
        qApp->removeEventFilter(&thief);
        ASSERT_EQ(results.size(), 1u);
        const nlohmann::json& r = results.front();

        EXPECT_EQ(r.value("status", ""), c.status);
        EXPECT_EQ(r.value("isolation", ""), "memory only; no user salary preference writes");
        EXPECT_EQ(r.value("bundleIdentifier", ""), "com.plotbench.furrowkin");
        EXPECT_EQ(r.value("pid", 0), QApplication::applicationPid());
        // The preview is written before the first typing; a failed one ends the run there.
        if (c.fault == Fault::previewUnwritable) {
            EXPECT_FALSE(r.contains("typedWage"));
            EXPECT_EQ(r.value("settingsPreviewWritten", true), false);
            EXPECT_FALSE(QFile::exists(preview));
        } else {
            EXPECT_EQ(r.value("typedWage", ""), "800");
        }
        if (c.error) {
            EXPECT_EQ(r.value("error", ""), c.error);
        } else {
            EXPECT_FALSE(r.contains("error"));
            for (const char* name : checkNames)
                EXPECT_EQ(r.value(name, false), true) << name;
            EXPECT_EQ(r.value("saveCallbackCount", -1), 1);
            EXPECT_EQ(r.value("savedLabel", ""), "已赚 400.00 rmb");
            EXPECT_EQ(QImage(preview).size(), QSize(440, 330));
        }
        EXPECT_EQ(ApplicationState::instance().activationPolicy(),
                  ApplicationState::Policy::accessory);
        EXPECT_EQ(settingsWindows(), 0); // the run's own window is gone with it
        EXPECT_EQ(pet.settings == (SalarySettings{800, 540, 1020}), c.fault == Fault::none);
    }
}

} // namespace
} // namespace furrowkin
