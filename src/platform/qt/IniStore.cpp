#include "platform/core/BaseDirectories.h"
#include "platform/core/KeyValueStore.h"
#include "platform/core/SystemLog.h"
#include "platform/posix/AtomicFile.h"
#include "platform/posix/FileLock.h"
#include "platform/posix/FileRead.h"

#include <QByteArray>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace furrowkin {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The folders that openSuite() created in this process, as bytes.
std::vector<std::string>& createdFolders() {
    static std::vector<std::string> folders;
    return folders;
}

/// The folder of the program's settings, byte for byte as the environment names it
/// (a folder name that is not UTF-8 is used as it is); empty when there is none: the
/// base-directory rules as the autostart entry reads them (a relative XDG_CONFIG_HOME is
/// ignored, a missing HOME falls back to the account's home), and neither names one.
std::string configRoot() {
    const std::string base = BaseDirectories::configHome();
    if (base.empty())
        return {};
    return base + "/plotbench";
}

std::string standardStorePath() {
    const std::string root = configRoot();
    return root.empty() ? std::string() : root + "/furrowkin.conf";
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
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

/// The INI text QSettings makes of some bytes. QSettings reads only files, by name, and
/// keeps what it read per name for the life of the process; so the bytes go into an
/// anonymous memory file of their own, with a modification time no earlier parse in
/// this process had, and QSettings reads that. What it parses is therefore exactly the
/// bytes that were read and checked, never a second read of the settings file. None
/// (with the reason) when the memory file cannot be made.
std::expected<QSettings*, std::string> parsedIni(const std::string& bytes,
                                                 std::unique_ptr<QSettings>& holder) {
    static long long parses = 0;
    const int fd = ::memfd_create("furrowkin-settings", MFD_CLOEXEC);
    if (fd < 0)
        return std::unexpected(std::string("cannot make a memory file: ") + std::strerror(errno));
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(std::string("cannot fill a memory file: ") +
                                   std::strerror(error));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ++parses;
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(parses), 0}};
    ::futimens(fd, times);
    holder = std::make_unique<QSettings>(QStringLiteral("/proc/self/fd/") + QString::number(fd),
                                         QSettings::IniFormat);
    // QSettings reads the file on its first use; the values are taken at once below.
    holder->allKeys();
    ::close(fd);
    return holder.get();
}

/// An INI file in the format QSettings reads and writes, kept in memory as what the
/// disk holds.
///
/// QSettings never reads or writes the file itself. It writes through QSaveFile, which
/// reports success after a write that failed for a full disk and renames an empty file
/// over the old one, and it takes a read that failed halfway for an empty file. The file
/// is therefore read here with every read checked (FileRead), and QSettings only parses
/// the bytes that were read. Every change is written as a whole new file through
/// AtomicFile, and the file is read again from the disk afterwards, so memory always
/// matches the disk, after a failure too. A file that no longer parses is simply
/// written over by the next change (what could still be read from it is kept); it is
/// never removed first.
///
/// Every change is made under a lock between processes (an flock on <name>.lock beside
/// the file): the file is read again under the lock, the change is applied to what it
/// holds then, and the new file is written and read back before the lock is released.
/// Writers in other processes therefore never drop each other's keys.
///
/// Anything at the path that is not a regular file (a FIFO, a device, a folder) is
/// never opened, reads as an empty store and makes every write fail with the reason.
///
/// A file that exists but could not be read (a read that failed, stopped short or
/// overlapped a change; tried twice) is unknown, never empty: the failure is logged
/// once, and nothing is written over the file until a later read succeeds, so no key it
/// holds is dropped. A file larger than largestReadFile is not read at all: it counts as
/// an empty store, and the first write keeps it aside as <name>.too-large (a hard link,
/// or a copy where no link can be made) before the new file replaces it, so that
/// nothing of it is lost.
///
/// The path is kept as the bytes it was given, so a folder whose name is not UTF-8 is
/// used as it is.
class IniStore final : public KeyValueStore {
public:
    IniStore(std::string path, std::string suite)
        : m_path(std::move(path)), m_suite(std::move(suite)) {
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
    std::string filePath() const override { return m_path; }

private:
    /// Creates the folder of the file; the reason when that failed.
    std::string ensureFolder() const {
        if (m_path.empty())
            return "neither XDG_CONFIG_HOME nor HOME names a folder for the settings";
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
        std::filesystem::create_directories(folder, error);
        if (error)
            return "cannot create the folder " + folder.native() + ": " + error.message();
        return {};
    }

    /// Reads the file as the disk holds it now; a read that fails is tried once more.
    void load() {
        m_values.clear();
        m_damaged = false;
        m_tooLarge = false;
        m_unread.clear();
        m_refusal.clear();
        if (m_path.empty()) {
            m_refusal = "neither XDG_CONFIG_HOME nor HOME names a folder for the settings";
            return;
        }
        FileRead read = FileRead::of(m_path, largestReadFile);
        if (read.outcome == FileRead::Outcome::failed)
            read = FileRead::of(m_path, largestReadFile);
        switch (read.outcome) {
        case FileRead::Outcome::absent:
            return;
        case FileRead::Outcome::irregular:
            m_refusal = m_path + " is " + read.reason + ", not a settings file; left as it is";
            return;
        case FileRead::Outcome::failed:
            unreadable(read.reason);
            return;
        case FileRead::Outcome::tooLarge:
            m_tooLarge = true;
            if (m_announcedTooLarge != read.identity) {
                m_announcedTooLarge = read.identity;
                logWarning("furrowkin：设置文件 " + m_path + " 有 " + std::to_string(read.size) +
                           " 字节，远大于任何设置记录，不予读取；按没有有效配置处理，"
                           "下次保存前会先把它原样另存在旁边");
            }
            return;
        case FileRead::Outcome::read:
            break;
        }
        std::unique_ptr<QSettings> holder;
        const auto settings = parsedIni(read.bytes, holder);
        if (!settings) {
            unreadable(settings.error());
            return;
        }
        for (const QString& each : (*settings)->allKeys())
            if (!each.isEmpty())
                m_values.insert(each, (*settings)->value(each));
        m_damaged = (*settings)->status() == QSettings::FormatError;
        m_lastUnread.clear();
    }

    /// Records that the file is there but what it holds is unknown, and says so once
    /// for each new reason.
    void unreadable(const std::string& reason) {
        m_unread = "cannot read " + m_path + ": " + reason;
        if (m_lastUnread == reason)
            return;
        m_lastUnread = reason;
        logWarning("furrowkin：无法读取 " + m_path + "（" + reason +
                   "）；其中的设置暂不可用，保存不会覆盖它");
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
        logWarning("furrowkin：设置未能保存（" + reason + "）");
    }

    /// The lock file of the store: beside the file that a write replaces, so that every
    /// path that leads to one file takes one lock.
    std::string lockPath() const {
        const auto target = AtomicFile::target(m_path);
        return (target ? *target : m_path) + ".lock";
    }

    /// How long a write waits for another process's write of the same file. A write
    /// takes milliseconds; a holder that keeps the lock this long is stopped or hung.
    static constexpr std::chrono::seconds lockPatience{10};

    /// Applies one change (an invalid value removes the key) to what the disk holds
    /// now, writes the whole file and reads it back, all under the store's lock.
    bool write(std::string_view key, const QVariant& value) {
        // Without its folder nothing can be read or written: memory keeps what the
        // file held when it was last read.
        if (const std::string failure = ensureFolder(); !failure.empty()) {
            warn(failure);
            return false;
        }
        // The link chain is followed once: the lock and the check of its folder below
        // name the same file.
        const std::string lockFile = lockPath();
        const auto lock =
            posix::FileLock::take(lockFile, std::chrono::steady_clock::now() + lockPatience);
        // The change applies to what the file holds now, not to what memory believed.
        load();
        if (!m_refusal.empty()) {
            warn(m_refusal);
            return false;
        }
        // What the file holds is unknown: a write now would drop every key in it.
        if (!m_unread.empty()) {
            warn(m_unread + "; nothing was written, so that no stored value is lost");
            return false;
        }
        // A folder that cannot take the lock file cannot take the new file either; the
        // write below then says why. Any other failure to lock refuses the write.
        if (!lock && ::access(std::filesystem::path(lockFile).parent_path().c_str(), W_OK) == 0) {
            warn(lock.error().reason);
            return false;
        }
        if (m_tooLarge) {
            const auto kept = AtomicFile::keepAside(m_path, ".too-large");
            if (!kept) {
                warn(kept.error());
                return false;
            }
            if (m_announcedAside != *kept) {
                m_announcedAside = *kept;
                logWarning("furrowkin：过大的设置文件已原样另存为 " + *kept);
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
            m_path, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        load();
        if (!written) {
            warn(written.error());
            return false;
        }
        if (!m_unread.empty()) {
            // The new file is in place and was read back before it was renamed there;
            // only this read after the rename failed. Memory takes what was written, and
            // the next write reads the file again first.
            logWarning("furrowkin：设置已保存，但无法重新读取（" + m_unread +
                       "）；下次写入前会再次读取");
            m_values = next;
            m_damaged = false;
            m_unread.clear();
            return true;
        }
        if (!holds(k, value)) {
            warn(m_path + " does not read back what was written");
            return false;
        }
        return true;
    }

    std::string m_path;
    std::string m_suite;
    /// What the file held when it was last read.
    QMap<QString, QVariant> m_values;
    /// Why the file cannot be used, when the path names something other than a file.
    std::string m_refusal;
    /// Whether the file held text that does not parse as INI.
    bool m_damaged = false;
    /// Why the file could not be read when it is there: its content is unknown.
    std::string m_unread;
    /// The reason of the last read failure that was logged, so that it is said once.
    std::string m_lastUnread;
    /// Whether the file is too large to read.
    bool m_tooLarge = false;
    /// The too large file that was last announced, so that it is said once.
    FileRead::Identity m_announcedTooLarge{};
    /// The name the too large file was last kept under, so that it is said once.
    std::string m_announcedAside;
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
    const std::string root = configRoot();
    return root.empty() ? std::string() : root + "/suites";
}

std::string standardStoreFile() {
    return standardStorePath();
}

std::shared_ptr<KeyValueStore> openStandardStore() {
    return std::make_shared<IniStore>(standardStorePath(), std::string());
}

std::shared_ptr<KeyValueStore> openSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return nullptr;
    const std::string root = configRoot();
    if (root.empty())
        return nullptr;
    const std::string folder = suitesDirectory();
    // The folders this process brings into being are remembered, so that removing
    // its last suite can take them away again.
    std::vector<std::string> missing;
    for (const std::string& each : {folder, root})
        if (!exists(each))
            missing.push_back(each);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return nullptr;
    for (const std::string& each : missing)
        if (std::find(createdFolders().begin(), createdFolders().end(), each) ==
            createdFolders().end())
            createdFolders().push_back(each);
    return std::make_shared<IniStore>(folder + "/" + std::string(name) + ".conf",
                                      std::string(name));
}

bool removeSuite(std::string_view name) {
    if (!isValidSuiteName(name))
        return false;
    const std::string suites = suitesDirectory();
    if (suites.empty())
        return true;
    const std::string path = suites + "/" + std::string(name) + ".conf";
    ::unlink((path + ".lock").c_str());
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // The suites folder and the configuration folder go too when this process created
    // them and nothing else is in them now; rmdir removes only an empty folder, so a
    // file another run or the user put there keeps its folder.
    for (const std::string& folder : {suites, configRoot()}) {
        auto& created = createdFolders();
        const auto found = std::find(created.begin(), created.end(), folder);
        if (found == created.end())
            continue;
        if (::rmdir(folder.c_str()) == 0 || errno == ENOENT)
            created.erase(found);
    }
    return removed;
}

} // namespace furrowkin
