#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>

namespace furrowkin::testing {

/// Points XDG_CONFIG_HOME at a fresh folder for the life of the object, so every store
/// the shell opens (the standard store and the private suites) lives there.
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
    /// The files left in the suites folder (none after a clean isolated run).
    QStringList suiteFiles() const { return QDir(suitesDir()).entryList(QDir::Files); }

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_previous;
};

inline std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace furrowkin::testing
