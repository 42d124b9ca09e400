#include "platform/posix/AtomicFile.h"
#include "platform/core/BaseDirectories.h"
#include "platform/core/KeyValueStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace furrowkin {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The folders that openSuite() created in this process.
QStringList& createdFolders() {
    static QStringList folders;
    return folders;
}

QString configRoot() {
    // The base-directory rules as the autostart entry reads them: a relative
    // XDG_CONFIG_HOME is ignored, a missing HOME falls back to the account's home.
    const std::string base = BaseDirectories::configHome();
    if (base.empty())
        return QDir::homePath() + QStringLiteral("/.config/plotbench");
    return QFile::decodeName(QByteArray::fromStdString(base)) + QStringLiteral("/plotbench");
}

QString standardStorePath() {
    return configRoot() + QStringLiteral("/furrowkin.conf");
}

/// The largest settings file that is read. A record of ours with its scene takes about a
/// hundred bytes; a file beyond this is not ours to load into memory, and reading it
/// whole (QSettings keeps every key of it for the life of the process) would cost
/// seconds and hundreds of megabytes at each start.
constexpr long long largestReadFile = 1 << 20;

/// The INI text of a value as QSettings reads it back: always in double quotes, with
/// everything outside printable ASCII written as a \x escape of its UTF-16 unit (a
/// hex digit right after such an escape is escaped too, since the reader takes every
/// hex digit that follows). The file is therefore plain ASCII whatever it holds.
void appendQuoted(QByteArray& out, const QString& text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    bool afterEscape = false;
    for (const QChar each : text) {
        const char16_t unit = each.unicode();
        const bool hexDigit = (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f') ||
                              (unit >= 'A' && unit <= 'F');
        if (unit == '"' || unit == '\\') {
            out += '\\';
            out += static_cast<char>(unit);
            afterEscape = false;
        } else if (unit >= 0x20 && unit < 0x7F && !(afterEscape && hexDigit)) {
            out += static_cast<char>(unit);
            afterEscape = false;
        } else {
            out += "\\x";
            bool leading = true;
            for (int shift = 12; shift >= 0; shift -= 4) {
                const int digit = (unit >> shift) & 0xF;
                if (leading && digit == 0 && shift > 0)
                    continue;
                leading = false;
                out += hex[digit];
            }
            afterEscape = true;
        }
    }
    out += '"';
}

/// A key as the INI reader unescapes it: letters, digits, '_', '-' and '.' as they
/// are, '/' as '\', everything else %-encoded.
void appendKey(QByteArray& out, const QString& key) {
    for (const QChar each : key) {
        const char16_t unit = each.unicode();
        if ((unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
            (unit >= '0' && unit <= '9') || unit == '_' || unit == '-' || unit == '.') {
            out += static_cast<char>(unit);
        } else if (unit == '/') {
            out += '\\';
        } else if (unit <= 0xFF) {
            out += '%';
            out += QByteArray::number(unit, 16).rightJustified(2, '0');
        } else {
            out += "%U";
            out += QByteArray::number(unit, 16).rightJustified(4, '0');
        }
    }
}

/// The text QSettings gives a value in an INI file: byte arrays as @ByteArray(...),
/// texts that start with '@' with one more '@', booleans as true/false. None for
/// kinds this store never writes (a foreign hand's @Variant or @Rect values).
std::optional<QString> valueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) +
               QLatin1Char(')');
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    default:
        if (value.canConvert<QString>())
            return value.toString();
        return std::nullopt;
    }
}

/// The whole file for a set of values, every key in the [General] section.
QByteArray iniText(const QMap<QString, QVariant>& values) {
    QByteArray out;
    if (values.isEmpty())
        return out;
    out += "[General]\n";
    for (auto each = values.cbegin(); each != values.cend(); ++each) {
        const QVariant& value = each.value();
        QByteArray line;
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            // A list read from a foreign file: its items, comma-separated.
            bool first = true;
            for (const QVariant& item : value.toList()) {
                const auto text = valueText(item);
                if (!text)
                    continue;
                if (!first)
                    line += ", ";
                appendQuoted(line, *text);
                first = false;
            }
        } else if (const auto text = valueText(value)) {
            appendQuoted(line, *text);
        } else {
            continue;
        }
        appendKey(out, each.key());
        out += '=';
        out += line;
        out += '\n';
    }
    return out;
}

/// An INI file in the format QSettings reads and writes, kept in memory as what the
/// disk holds.
///
/// QSettings only ever reads the file here: it writes through QSaveFile, which reports
/// success after a write that failed for a full disk and renames an empty file over
/// the old one. Every change is therefore written as a whole new file through
/// AtomicFile, and the file is read again from the disk afterwards, so memory always
/// matches the disk, after a failure too. A file that no longer parses is simply
/// written over by the next change (what could still be read from it is kept); it is
/// never removed first.
///
/// Anything at the path that is not a regular file (a FIFO, a device, a folder) is
/// never opened, reads as an empty store and makes every write fail with the reason.
///
/// A file that exists but could not be read is unknown, never empty: nothing is
/// written over it until a later read succeeds, so no key it holds is dropped. A file
/// larger than largestReadFile is not read at all: it counts as an empty store, and the
/// first write keeps it aside as <name>.too-large (a hard link, made before the new
/// file replaces it) so that nothing of it is lost.
class IniStore final : public KeyValueStore {
public:
    IniStore(QString path, std::string suite) : m_path(std::move(path)), m_suite(std::move(suite)) {
        load();
    }

    std::optional<Bytes> blob(std::string_view key) const override {
        const QVariant value = m_values.value(qs(key));
        if (!value.isValid() || value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        const QByteArray bytes = value.toByteArray();
        return Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    std::optional<std::string> text(std::string_view key) const override {
        const QVariant value = m_values.value(qs(key));
        if (!value.isValid() || value.typeId() == QMetaType::QByteArray ||
            !value.canConvert<QString>())
            return std::nullopt;
        return value.toString().toStdString();
    }

    bool contains(std::string_view key) const override { return m_values.contains(qs(key)); }

    bool setBlob(std::string_view key, const Bytes& value) override {
        return write(key, QVariant(QByteArray(value.data(), static_cast<qsizetype>(value.size()))));
    }
    bool setText(std::string_view key, std::string_view value) override {
        return write(key, QVariant(qs(value)));
    }
    bool setBool(std::string_view key, bool value) override { return write(key, QVariant(value)); }
    bool remove(std::string_view key) override { return write(key, QVariant()); }

    bool synchronize() override {
        if (!ensureFolder().empty())
            return false;
        load();
        return m_refusal.empty() && m_unread.empty();
    }

    std::string suiteName() const override { return m_suite; }
    std::string filePath() const override { return m_path.toStdString(); }

private:
    std::string nativePath() const { return QFile::encodeName(m_path).toStdString(); }

    /// Creates the folder of the file; the reason when that failed.
    std::string ensureFolder() const {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::path(nativePath()).parent_path();
        std::filesystem::create_directories(folder, error);
        if (error)
            return "cannot create the folder " + folder.native() + ": " + error.message();
        return {};
    }

    /// The identity of the file as it is now: device, inode, size and modification
    /// time; all zero when there is none.
    std::array<long long, 5> identity() const {
        struct stat status {};
        if (::stat(nativePath().c_str(), &status) != 0)
            return {};
        return {static_cast<long long>(status.st_dev), static_cast<long long>(status.st_ino),
                static_cast<long long>(status.st_size),
                static_cast<long long>(status.st_mtim.tv_sec),
                static_cast<long long>(status.st_mtim.tv_nsec)};
    }

    /// Reads the file again unless it is the very file read last time.
    void refresh() {
        if (m_refusal.empty() && m_unread.empty() && m_loaded == identity() &&
            m_loaded != decltype(m_loaded){})
            return;
        load();
    }

    /// Reads the file as the disk holds it now.
    void load() {
        const std::string kind = AtomicFile::irregularKind(nativePath());
        m_values.clear();
        m_loaded = {};
        m_damaged = false;
        m_tooLarge = false;
        m_unread.clear();
        if (!kind.empty()) {
            m_refusal =
                m_path.toStdString() + " is " + kind + ", not a settings file; left as it is";
            return;
        }
        m_refusal.clear();
        struct stat status {};
        if (::stat(nativePath().c_str(), &status) != 0) {
            if (errno != ENOENT)
                m_unread = "cannot look at " + m_path.toStdString() + ": " + std::strerror(errno);
            return;
        }
        m_loaded = identity();
        if (status.st_size > largestReadFile) {
            m_tooLarge = true;
            if (m_announcedTooLarge != m_loaded) {
                m_announcedTooLarge = m_loaded;
                qWarning("furrowkin：设置文件 %s 有 %lld 字节，远大于任何设置记录，不予读取；"
                         "按没有有效配置处理，下次保存前它会另存为 %s.too-large",
                         qPrintable(m_path), static_cast<long long>(status.st_size),
                         qPrintable(m_path));
            }
            return;
        }
        const QSettings settings(m_path, QSettings::IniFormat);
        if (settings.status() == QSettings::AccessError) {
            // The file is there but could not be read: what it holds is unknown.
            m_loaded = {};
            m_unread = "cannot read " + m_path.toStdString();
            return;
        }
        for (const QString& each : settings.allKeys())
            if (!each.isEmpty())
                m_values.insert(each, settings.value(each));
        m_damaged = settings.status() == QSettings::FormatError;
    }

    /// Keeps the file that was too large to read beside the new one, as <name>.too-large
    /// (or .too-large.2, ... when that name is taken): a hard link, so the file stays in
    /// place until the new one replaces it. The reason when that failed.
    std::string keepAside() const {
        const std::string path = nativePath();
        struct stat file {};
        if (::stat(path.c_str(), &file) != 0)
            return "cannot look at " + m_path.toStdString() + ": " + std::strerror(errno);
        for (int number = 1; number < 100; ++number) {
            // Appended rather than "." + std::to_string(number): GCC 12 at -O3 reports a
            // false overlap (-Wrestrict) in the insert that operator+ inlines.
            std::string aside = path + ".too-large";
            if (number > 1)
                aside.append(".").append(std::to_string(number));
            // A linked settings file keeps the file it leads to, which the write replaces.
            if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return {};
            const int error = errno;
            if (error != EEXIST)
                return "cannot keep the too large " + m_path.toStdString() + " aside as " + aside +
                       ": " + std::strerror(error);
            // Kept aside already by a write that failed after it.
            struct stat taken {};
            if (::lstat(aside.c_str(), &taken) == 0 && taken.st_dev == file.st_dev &&
                taken.st_ino == file.st_ino)
                return {};
        }
        return "cannot keep the too large " + m_path.toStdString() +
               " aside: every .too-large name is taken";
    }

    /// Whether a key is plain printable text, as every key this program writes is.
    static bool plainKey(const QString& key) {
        for (const QChar each : key)
            if (each.unicode() < 0x20 || each.unicode() > 0x7E)
                return false;
        return true;
    }

    /// Whether what was read from the disk holds the value just written.
    bool holds(const QString& key, const QVariant& value) const {
        const auto found = m_values.constFind(key);
        if (!value.isValid())
            return found == m_values.cend();
        if (found == m_values.cend())
            return false;
        if (value.typeId() == QMetaType::Bool)
            return found->typeId() == QMetaType::QString &&
                   found->toString() ==
                       (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return found->typeId() == value.typeId() && *found == value;
    }

    void warn(const std::string& reason) const {
        qWarning("furrowkin：设置未能保存（%s）", reason.c_str());
    }

    /// Applies one change (an invalid value removes the key) to what the disk holds
    /// now, writes the whole file and reads it back.
    bool write(std::string_view key, const QVariant& value) {
        // Without its folder nothing can be read or written: memory keeps what the
        // file held when it was last read.
        if (const std::string failure = ensureFolder(); !failure.empty()) {
            warn(failure);
            return false;
        }
        refresh();
        if (!m_refusal.empty()) {
            warn(m_refusal);
            return false;
        }
        // What the file holds is unknown: a write now would drop every key in it.
        if (!m_unread.empty()) {
            warn(m_unread + "; nothing was written, so that no stored value is lost");
            return false;
        }
        if (m_tooLarge) {
            if (const std::string failure = keepAside(); !failure.empty()) {
                warn(failure);
                return false;
            }
        }
        const QString k = qs(key);
        QMap<QString, QVariant> next = m_values;
        // A file that no longer parses is written over with what is still readable
        // of it; entries with names that are not plain text are debris of the damage.
        if (m_damaged)
            next.removeIf([](const auto& entry) { return !plainKey(entry.key()); });
        if (value.isValid())
            next.insert(k, value);
        else
            next.remove(k);
        const QByteArray text = iniText(next);
        const auto written = AtomicFile::write(
            nativePath(),
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        load();
        if (!written) {
            warn(written.error());
            return false;
        }
        if (!m_unread.empty()) {
            // The new file is in place and was read back before it was renamed there;
            // only this read after the rename failed. Memory takes what was written, and
            // the next write reads the file again first.
            qWarning("furrowkin：设置已保存，但无法重新读取（%s）；下次写入前会再次读取",
                     m_unread.c_str());
            m_values = next;
            m_damaged = false;
            return true;
        }
        if (!holds(k, value)) {
            warn(m_path.toStdString() + " does not read back what was written");
            return false;
        }
        return true;
    }

    QString m_path;
    std::string m_suite;
    /// What the file held when it was last read.
    QMap<QString, QVariant> m_values;
    /// Why the file cannot be used, when the path names something other than a file.
    std::string m_refusal;
    /// The identity of the file that m_values was read from.
    std::array<long long, 5> m_loaded{};
    /// Whether the file held text that does not parse as INI.
    bool m_damaged = false;
    /// Why the file could not be read when it is there: its content is unknown.
    std::string m_unread;
    /// Whether the file is too large to read.
    bool m_tooLarge = false;
    /// The too large file that was last announced, so that it is said once.
    std::array<long long, 5> m_announcedTooLarge{};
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

std::string standardStoreFile() {
    return standardStorePath().toStdString();
}

std::shared_ptr<KeyValueStore> openStandardStore() {
    return std::make_shared<IniStore>(standardStorePath(), std::string());
}

std::shared_ptr<KeyValueStore> openSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return nullptr;
    const QString folder = QString::fromStdString(suitesDirectory());
    // The folders this process brings into being are remembered, so that removing
    // its last suite can take them away again.
    QStringList missing;
    for (QString each = folder; !QFileInfo::exists(each) && each != configRoot();
         each = QFileInfo(each).absolutePath())
        missing << each;
    if (!QFileInfo::exists(configRoot()))
        missing << configRoot();
    if (!QDir().mkpath(folder))
        return nullptr;
    for (const QString& each : missing)
        if (!createdFolders().contains(each))
            createdFolders() << each;
    return std::make_shared<IniStore>(
        folder + QLatin1Char('/') + qs(name) + QStringLiteral(".conf"), std::string(name));
}

bool removeSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return false;
    const QString path = QString::fromStdString(suitesDirectory()) + QLatin1Char('/') + qs(name) +
                         QStringLiteral(".conf");
    QFile::remove(path + QStringLiteral(".lock"));
    const bool removed = !QFileInfo::exists(path) || QFile::remove(path);
    // The suites folder and the configuration folder go too when this process created
    // them and nothing else is in them now; rmdir removes only an empty folder, so a
    // file another run or the user put there keeps its folder.
    const QString suites = QString::fromStdString(suitesDirectory());
    for (const QString& folder : {suites, configRoot()}) {
        if (!createdFolders().contains(folder))
            continue;
        if (::rmdir(QFile::encodeName(folder).constData()) == 0 || errno == ENOENT)
            createdFolders().removeAll(folder);
    }
    return removed;
}

} // namespace furrowkin
