#include "platform/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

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
class IniStore final : public KeyValueStore {
public:
    IniStore(QString path, std::string suite)
        : m_settings(path, QSettings::IniFormat), m_path(std::move(path)),
          m_suite(std::move(suite)) {}

    std::optional<Bytes> blob(std::string_view key) const override {
        const QVariant value = m_settings.value(qs(key));
        if (!value.isValid() || value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        const QByteArray bytes = value.toByteArray();
        return Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    std::optional<std::string> text(std::string_view key) const override {
        const QVariant value = m_settings.value(qs(key));
        if (!value.isValid() || value.typeId() == QMetaType::QByteArray ||
            !value.canConvert<QString>())
            return std::nullopt;
        return value.toString().toStdString();
    }

    bool contains(std::string_view key) const override { return m_settings.contains(qs(key)); }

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
        m_settings.sync();
        return m_settings.status() == QSettings::NoError;
    }

    std::string suiteName() const override { return m_suite; }
    std::string filePath() const override { return m_path.toStdString(); }

private:
    bool ensureFolder() const { return QDir().mkpath(QFileInfo(m_path).absolutePath()); }

    /// Applies one change (an invalid value removes the key), syncs, and undoes the
    /// change in memory when the file could not be written.
    bool write(std::string_view key, const QVariant& value) {
        const QString k = qs(key);
        const bool had = m_settings.contains(k);
        const QVariant previous = m_settings.value(k);
        apply(k, value);
        if (ensureFolder()) {
            m_settings.sync();
            if (m_settings.status() == QSettings::NoError)
                return true;
        }
        apply(k, had ? previous : QVariant());
        return false;
    }

    void apply(const QString& key, const QVariant& value) {
        if (value.isValid())
            m_settings.setValue(key, value);
        else
            m_settings.remove(key);
    }

    mutable QSettings m_settings;
    QString m_path;
    std::string m_suite;
};

} // namespace

bool isValidSuiteName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::string suitesDirectory() { return (configRoot() + QStringLiteral("/suites")).toStdString(); }

std::shared_ptr<KeyValueStore> openStandardStore() {
    return std::make_shared<IniStore>(configRoot() + QStringLiteral("/furrowkin.conf"), std::string());
}

std::shared_ptr<KeyValueStore> openSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return nullptr;
    const QString folder = QString::fromStdString(suitesDirectory());
    if (!QDir().mkpath(folder))
        return nullptr;
    return std::make_shared<IniStore>(folder + QLatin1Char('/') + qs(name) + QStringLiteral(".conf"),
                                      std::string(name));
}

bool removeSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return false;
    const QString path =
        QString::fromStdString(suitesDirectory()) + QLatin1Char('/') + qs(name) + QStringLiteral(".conf");
    QFile::remove(path + QStringLiteral(".lock"));
    if (!QFile::exists(path))
        return true;
    return QFile::remove(path);
}

} // namespace furrowkin
