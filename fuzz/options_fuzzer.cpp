// The command-line option reader and what the program does with the values it reads:
// "--pet-position" placing the pet window, "--impact" and "--fishing-elapsed" choosing
// the preview's moment (rendered to a PNG), and the path options "--preview",
// "--launch-report", "--ui-self-test" and "--settings-preview".
//
// The input is split at NUL bytes into the arguments after the program name. Runs on
// Qt's offscreen platform: no display is needed. Pictures go to a private folder only;
// a fuzzed path is read as an option value but never written to.

#include "FuzzCheck.h"
#include "MemoryStore.h"
#include "app/AppDelegate.h"
#include "app/Options.h"
#include "app/PetWindow.h"
#include "diagnostics/DiagnosticRuns.h"
#include "model/SalarySettings.h"
#include "view/FarmerView.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

QApplication* application = nullptr;
QTemporaryDir* sandbox = nullptr;

constexpr std::array<std::string_view, 11> knownOptions{
    "--self-test",       "--ui-self-test",  "--settings-preview", "--preview",
    "--launch-report",   "--show-settings", "--pet-position",     "--impact",
    "--fishing-elapsed", "--help",          "--version"};

std::vector<std::string> splitArguments(std::string_view input) {
    std::vector<std::string> arguments{"furrowkin"};
    std::size_t from = 0;
    while (from <= input.size()) {
        const std::size_t next = input.find('\0', from);
        const std::size_t until = next == std::string_view::npos ? input.size() : next;
        arguments.emplace_back(input.substr(from, until - from));
        if (next == std::string_view::npos)
            break;
        from = next + 1;
    }
    return arguments;
}

/// The reader's own rules: exact match, first occurrence, the arguments right after.
void checkReader(const furrowkin::Options& options, const std::vector<std::string>& arguments) {
    for (const std::string_view option : knownOptions) {
        std::size_t first = arguments.size();
        for (std::size_t i = 0; i < arguments.size(); ++i)
            if (arguments[i] == option) {
                first = i;
                break;
            }
        FUZZ_CHECK(options.has(option) == (first < arguments.size()));
        for (std::size_t count = 0; count <= 3; ++count) {
            const auto values = options.values(option, count);
            const bool enough = first < arguments.size() && arguments.size() - first - 1 >= count;
            FUZZ_CHECK(values.has_value() == enough);
            if (!values)
                continue;
            FUZZ_CHECK(values->size() == count);
            for (std::size_t k = 0; k < count; ++k)
                FUZZ_CHECK((*values)[k] == arguments[first + 1 + k]);
        }
        const auto value = options.value(option);
        FUZZ_CHECK(value.has_value() == options.values(option, 1).has_value());
        if (value)
            FUZZ_CHECK(*value == arguments[first + 1]);
        // A number is read from the value, and only a finite one.
        const auto number = options.number(option);
        FUZZ_CHECK(!number || (value && std::isfinite(*number)));
        FUZZ_CHECK(number == (value ? furrowkin::Options::readNumber(*value) : std::nullopt));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    sandbox = new QTemporaryDir();
    FUZZ_CHECK(sandbox->isValid());
    const QByteArray home = QDir(sandbox->path()).absolutePath().toUtf8();
    setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").constData(), 1);
    QDir().mkpath(QString::fromUtf8(home + "/runtime"));
    QFile::setPermissions(QString::fromUtf8(home + "/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    application = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments =
        splitArguments(std::string_view(reinterpret_cast<const char*>(data), size));
    const furrowkin::Options options(arguments);
    checkReader(options, arguments);

    // The shell only acts on what the pet window and the preview read.
    if (!options.has("--pet-position") && !options.has("--fishing-elapsed") &&
        !options.has("--impact"))
        return 0;

    QStringList qArguments;
    for (const std::string& argument : arguments)
        qArguments.push_back(
            QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())));

    furrowkin::StoreAccess stores;
    stores.standard = [] { return std::make_shared<furrowkin::fuzzing::MemoryStore>(); };
    stores.suite = [](std::string_view) {
        return std::make_shared<furrowkin::fuzzing::MemoryStore>();
    };
    stores.remove = [](std::string_view) { return true; };

    // Composed as the program composes it: the diagnostic runs hand in an isolated run.
    furrowkin::AppDelegate app(qArguments, stores);
    furrowkin::DiagnosticRuns runs(app);
    runs.attach();
    app.applicationDidFinishLaunching();
    app.createPet(furrowkin::SalarySettings::default_);
    FUZZ_CHECK(app.window() != nullptr && app.petView() != nullptr);
    // Wherever the values put it, the window's corner is a real pixel position.
    const QPoint corner = app.window()->pos();
    FUZZ_CHECK(corner.x() > -100'000'000 && corner.x() < 100'000'000);
    FUZZ_CHECK(corner.y() > -100'000'000 && corner.y() < 100'000'000);

    if (options.has("--fishing-elapsed") || options.has("--impact")) {
        const QString picture = sandbox->filePath(QStringLiteral("preview.png"));
        FUZZ_CHECK(app.petView()->exportPreview(picture));
        FUZZ_CHECK(app.petView()->activeTimerCount() == 0);
    }
    return 0;
}
