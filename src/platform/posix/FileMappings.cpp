#include "platform/posix/FileMappings.h"

#include <charconv>
#include <fstream>
#include <sys/mman.h>

namespace furrowkin::posix {
namespace {

/// A hexadecimal number at the start of `text`, and the rest after it.
bool readHex(std::string_view& text, std::uintptr_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(std::size_t(end - text.data()));
    return true;
}

/// The next field separated by spaces, and the rest after it.
std::string_view nextField(std::string_view& text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

/// A mapping's first line: "begin-end perms offset dev inode [path]".
bool readHeader(std::string_view line, FileMapping& mapping) {
    std::uintptr_t begin = 0, end = 0;
    if (!readHex(line, begin) || line.empty() || line.front() != '-')
        return false;
    line.remove_prefix(1);
    if (!readHex(line, end) || line.empty() || line.front() != ' ')
        return false;
    const std::string_view permissions = nextField(line);
    if (permissions.size() != 4)
        return false;
    for (int skipped = 0; skipped < 3; ++skipped) // offset, device, inode
        if (nextField(line).empty())
            return false;
    // The path is the rest of the line; it may hold spaces of its own.
    const std::size_t start = line.find_first_not_of(' ');
    mapping = FileMapping{};
    mapping.begin = begin;
    mapping.end = end;
    mapping.permissions = std::string(permissions);
    mapping.path =
        start == std::string_view::npos ? std::string() : std::string(line.substr(start));
    return true;
}

/// The kilobytes of a "Key:   123 kB" line.
long long kilobytes(std::string_view line) {
    std::string_view rest = line.substr(line.find(':') + 1);
    const std::string_view number = nextField(rest);
    long long value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

} // namespace

std::vector<FileMapping> currentMappings() {
    std::vector<FileMapping> mappings;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        FileMapping mapping;
        if (readHeader(line, mapping)) {
            mappings.push_back(std::move(mapping));
            continue;
        }
        if (mappings.empty())
            continue;
        const std::string_view view(line);
        if (view.starts_with("Rss:"))
            mappings.back().residentKb = kilobytes(view);
        else if (view.starts_with("Anonymous:"))
            mappings.back().anonymousKb = kilobytes(view);
    }
    return mappings;
}

long long releaseFilePages(const std::function<bool(std::string_view path)>& select) {
    long long released = 0;
    for (const FileMapping& mapping : currentMappings()) {
        const bool readOnly = mapping.permissions == "r--p" || mapping.permissions == "r--s";
        if (!readOnly || mapping.anonymousKb != 0 || mapping.residentKb == 0 ||
            !mapping.path.starts_with('/') || !select(mapping.path))
            continue;
        // Read-only pages without a private copy: dropping them loses nothing, and the
        // next read maps the file's page from the cache again.
        if (::madvise(reinterpret_cast<void*>(mapping.begin), mapping.end - mapping.begin,
                      MADV_DONTNEED) == 0)
            released += mapping.residentKb;
    }
    return released;
}

} // namespace furrowkin::posix
