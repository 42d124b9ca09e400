#pragma once

#include "app/AppDelegate.h"
#include "diagnostics/DiagnosticRuns.h"
#include "platform/qt/ApplicationState.h"
#include "support/ConfigHome.h"
#include "support/LogCapture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <optional>

namespace furrowkin::robustness {

/// Every store the code under test opens lives in a fresh configuration folder.
using furrowkin::testing::ConfigHome;

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

/// Collects the log lines written while it lives.
using furrowkin::testing::LogCapture;

/// Lets deferred work (the start step, the settings window's re-activation) run.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

/// A delegate launched the way the program launches it, over the private folder.
struct LaunchedShell {
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<DiagnosticRuns> runs;
    std::unique_ptr<QSignalSpy> terminations;

    explicit LaunchedShell(const QStringList& extra = {}) {
        QStringList arguments{QStringLiteral("furrowkin")};
        arguments += extra;
        app = std::make_unique<AppDelegate>(arguments);
        runs = std::make_unique<DiagnosticRuns>(*app);
        runs->attach();
        terminations = std::make_unique<QSignalSpy>(app.get(), &AppDelegate::terminationRequested);
        app->applicationDidFinishLaunching();
        settle();
    }
    LaunchedShell(const LaunchedShell&) = delete;
    LaunchedShell& operator=(const LaunchedShell&) = delete;
    ~LaunchedShell() {
        app.reset();
        ApplicationState::instance().setHidden(false);
        ApplicationState::instance().setActivationPolicy(ApplicationState::Policy::regular);
    }
};

} // namespace furrowkin::robustness
