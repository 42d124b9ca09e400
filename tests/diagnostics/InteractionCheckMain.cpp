// Runs the settings window's interaction check on a real window server and checks
// its result object: usage `settings_interaction_check RESULT.json [PREVIEW.png]`.
// Exit status 0 only when the run passed with every check true and exactly one save.

#include "InteractionChecks.h"
#include "diagnostics/SettingsInteractionCheck.h"
#include "model/SalaryLabelTarget.h"
#include "model/SalarySettings.h"
#include "platform/core/Iso8601.h"
#include "platform/qt/ApplicationState.h"
#include "settings/SalaryWindowController.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

using furrowkin::Instant;
using furrowkin::SalarySettings;

/// A stand-in pet whose label clock stands at 13:00 Beijing time.
struct StandInPet final : furrowkin::SalaryLabelTarget {
    SalarySettings settings = SalarySettings::default_;
    Instant now = 0;
    void applySalarySettings(const SalarySettings& next) override { settings = next; }
    std::string displayedSalaryLabel() const override { return settings.label(now); }
    Instant salaryNow() const override { return now; }
};

const auto& checkNames = furrowkin::testing::interactionCheckNames;

/// The reasons the result is not a complete pass; empty when it is one.
std::string problems(const nlohmann::json& result) {
    std::string found;
    const auto add = [&found](const std::string& what) { found += "  " + what + "\n"; };
    if (result.value("status", "") != "PASS")
        add("status is not PASS (error: " + result.value("error", std::string("none")) + ")");
    for (const char* name : checkNames)
        if (!result.contains(name) || result[name] != true)
            add(std::string("check not true: ") + name);
    for (const auto& [key, value] : result.items())
        if (value.is_boolean() && !value.get<bool>())
            add("false member: " + key);
    if (result.value("saveCallbackCount", -1) != 1)
        add("saveCallbackCount is not 1");
    if (result.value("typedWage", "") != "800")
        add("typedWage is not 800");
    if (result.value("isolation", "") != "memory only; no user salary preference writes")
        add("isolation text missing");
    if (result.value("savedLabel", "") != "已赚 400.00 rmb")
        add("savedLabel is not the label of 800 a day at 13:00");
    return found;
}

bool writeResult(const QString& path, const nlohmann::json& result) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string text = result.dump(2) + "\n";
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s RESULT.json [PREVIEW.png]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop program runs as an accessory application until the window appears.
    furrowkin::ApplicationState::instance().setActivationPolicy(
        furrowkin::ApplicationState::Policy::accessory);

    const QString resultPath = QString::fromLocal8Bit(argv[1]);
    std::optional<QString> preview;
    if (argc == 3)
        preview = QString::fromLocal8Bit(argv[2]);

    StandInPet pet;
    pet.now = furrowkin::parseIso8601("2026-11-03T13:00:00+08:00").value();

    int status = 1;
    furrowkin::SettingsInteractionCheck::start(pet, preview, [&](nlohmann::json result) {
        const std::string found = problems(result);
        if (!writeResult(resultPath, result)) {
            std::fprintf(stderr, "could not write %s\n", argv[1]);
            status = 1;
        } else if (!found.empty()) {
            std::fprintf(stderr, "interaction check did not pass:\n%s%s\n", found.c_str(),
                         result.dump(2).c_str());
            status = 1;
        } else {
            std::printf("PASS: settings interaction check\n");
            status = 0;
        }
        QApplication::quit();
    });
    // A run that never reports is a failure too, with a clearer message than a timeout.
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "interaction check did not report within 60 s\n");
        status = 3;
        QApplication::quit();
    });
    app.exec();
    return status;
}
