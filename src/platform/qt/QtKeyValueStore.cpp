#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>

namespace furrowkin {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString configRoot() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/plotbench");
}

/// An INI file behind QSettings. QSettings caches the file per process and keeps an
/// unsaved value after a failed sync(); every write here therefore restores the
/// previous value when the sync fails, so memory always matches the disk.
///
/// A QSettings object also keeps the first error it met for the rest of its life, so
/// one failed write (or a file damaged behind the program's back) would make every
/// later write look failed. Each write and sync is therefore judged on a fresh object
/// over the same file (the parsed contents are shared through Qt's per-file cache).
class IniStore final : public KeyValueStore {
public:
    IniStore(QString path, std::string suite)
        : m_settings(std::make_unique<QSettings>(path, QSettings::IniFormat)),
          m_path(std::move(path)), m_suite(std::move(suite)) {}

    std::optional<Bytes> blob(std::string_view key) const override {
        const QVariant value = m_settings->value(qs(key));
        if (!value.isValid() || value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        const QByteArray bytes = value.toByteArray();
        return Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    std::optional<std::string> text(std::string_view key) const override {
        const QVariant value = m_settings->value(qs(key));
        if (!value.isValid() || value.typeId() == QMetaType::QByteArray ||
            !value.canConvert<QString>())
            return std::nullopt;
        return value.toString().toStdString();
    }

    bool contains(std::string_view key) const override { return m_settings->contains(qs(key)); }

    bool setBlob(std::string_view key, const Bytes& value) override {
        return write(key, QVariant(QByteArray(value.data(), static_cast<qsizetype>(value.size()))));
    }
    bool setText(std::string_view key, std::string_view value) override {
        return write(key, QVariant(qs(value)));
    }
    bool setBool(std::string_view key, bool value) override { return write(key, QVariant(value)); }
    bool remove(std::string_view key) override { return write(key, QVariant()); }

    bool synchronize() override {
        if (!ensureFolder())
            return false;
        reopen();
        m_settings->sync();
        return m_settings->status() == QSettings::NoError;
    }

    std::string suiteName() const override { return m_suite; }
    std::string filePath() const override { return m_path.toStdString(); }

private:
    bool ensureFolder() const { return QDir().mkpath(QFileInfo(m_path).absolutePath()); }

    /// Applies one change (an invalid value removes the key), syncs, and undoes the
    /// change in memory when the file could not be written.
    bool write(std::string_view key, const QVariant& value) {
        const QString k = qs(key);
        const bool folder = ensureFolder();
        if (folder)
            reopen();
        const bool had = m_settings->contains(k);
        const QVariant previous = m_settings->value(k);
        apply(k, value);
        if (folder) {
            m_settings->sync();
            if (m_settings->status() == QSettings::NoError)
                return true;
        }
        apply(k, had ? previous : QVariant());
        return false;
    }

    /// A fresh QSettings over the file, so the status seen after the next sync is that
    /// of this write alone. A file that no longer parses (replaced by something else
    /// while the program ran) is replaced by what could still be read from it: Qt
    /// would rewrite it the same way, but its lasting format error would hide whether
    /// that write reached the disk.
    void reopen() {
        m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
        // QSettings reads the file on first access; only then does its status tell.
        const QStringList keys = m_settings->allKeys();
        if (m_settings->status() != QSettings::FormatError)
            return;
        QList<std::pair<QString, QVariant>> readable;
        for (const QString& each : keys)
            readable.append({each, m_settings->value(each)});
        m_settings.reset();
        QFile::remove(m_path);
        m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
        for (const auto& [each, kept] : readable)
            m_settings->setValue(each, kept);
    }

    void apply(const QString& key, const QVariant& value) {
        if (value.isValid())
            m_settings->setValue(key, value);
        else
            m_settings->remove(key);
    }

    mutable std::unique_ptr<QSettings> m_settings;
    QString m_path;
    std::string m_suite;
};

} // namespace

bool isValidSuiteName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::string suitesDirectory() {
    return (configRoot() + QStringLiteral("/suites")).toStdString();
}

std::shared_ptr<KeyValueStore> openStandardStore() {
    return std::make_shared<IniStore>(configRoot() + QStringLiteral("/furrowkin.conf"),
                                      std::string());
}

std::shared_ptr<KeyValueStore> openSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return nullptr;
    const QString folder = QString::fromStdString(suitesDirectory());
    if (!QDir().mkpath(folder))
        return nullptr;
    return std::make_shared<IniStore>(
        folder + QLatin1Char('/') + qs(name) + QStringLiteral(".conf"), std::string(name));
}

bool removeSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return false;
    const QString path = QString::fromStdString(suitesDirectory()) + QLatin1Char('/') + qs(name) +
                         QStringLiteral(".conf");
    QFile::remove(path + QStringLiteral(".lock"));
    if (!QFile::exists(path))
        return true;
    return QFile::remove(path);
}

} // namespace furrowkin
