#pragma once

#include "app/AppDelegate.h"
#include "platform/qt/ApplicationState.h"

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

/// Points XDG_CONFIG_HOME at a fresh folder for the life of the object, so every store
/// the code opens (the standard store and the private suites) lives there.
class ConfigHome {
public:
    ConfigHome() {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME"))
            m_previous = QByteArray(previous);
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;
    ~ConfigHome() {
        if (m_previous)
            qputenv("XDG_CONFIG_HOME", *m_previous);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QString path() const { return m_dir.path(); }
    QString standardFile() const { return m_dir.path() + "/plotbench/furrowkin.conf"; }
    QString suitesDir() const { return m_dir.path() + "/plotbench/suites"; }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_previous;
};

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

/// Collects the log lines (qWarning and friends) written while it lives.
class LogCapture {
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::collect)) { lines().clear(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }
    /// How many lines start with the text.
    static qsizetype count(const QString& prefix) {
        qsizetype n = 0;
        for (const QString& line : lines())
            if (line.startsWith(prefix))
                ++n;
        return n;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines() << message;
    }
    QtMessageHandler m_previous;
};

/// Lets deferred work (the start step, the settings window's re-activation) run.
inline void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

/// A delegate launched the way the program launches it, over the private folder.
struct LaunchedShell {
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<QSignalSpy> terminations;

    explicit LaunchedShell(const QStringList& extra = {}) {
        QStringList arguments{QStringLiteral("furrowkin")};
        arguments += extra;
        app = std::make_unique<AppDelegate>(arguments);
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
