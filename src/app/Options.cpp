/*
 * Looks options up by scanning a flat copy of the command line on each call; there is no table of
 * known options. The lookups build on one another: a single value is a list of one, and a number
 * is that value passed through the text reader. The output path check goes through the same
 * lookup, so it judges the very argument that value() returns.
 */
#include "app/Options.h"

#include "platform/core/Numbers.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace furrowkin {

Options::Options(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

Options::Options(int argc, char** argv) {
    // The program's name at index 0 is kept and searched like the rest; a null entry becomes an
    // empty string, since std::string cannot be built from null.
    for (int i = 0; i < argc; ++i)
        m_arguments.emplace_back(argv[i] ? argv[i] : "");
}

bool Options::has(std::string_view option) const {
    return std::ranges::find(m_arguments, option) != m_arguments.end();
}

std::optional<std::vector<std::string>> Options::values(std::string_view option,
                                                        std::size_t count) const {
    const auto found = std::ranges::find(m_arguments, option);
    if (found == m_arguments.end())
        return std::nullopt;
    // With {"furrowkin", "--pet-position", "5"} the match is at index 1 and 3 - 1 - 1 = 1 argument
    // follows, so asking for two gives none instead of reading past the end.
    const auto after = static_cast<std::size_t>(m_arguments.end() - found) - 1;
    if (after < count)
        return std::nullopt;
    return std::vector<std::string>(found + 1, found + 1 + static_cast<std::ptrdiff_t>(count));
}

std::optional<std::string> Options::value(std::string_view option) const {
    auto found = values(option, 1);
    if (!found)
        return std::nullopt;
    return std::move(found->front());
}

std::optional<double> Options::number(std::string_view option) const {
    const auto text = value(option);
    if (!text)
        return std::nullopt;
    return readNumber(*text);
}

std::optional<double> Options::readNumber(std::string_view text) {
    const auto read = readDecimal(text);
    if (!read || !std::isfinite(*read))
        return std::nullopt;
    return read;
}

namespace {

/// Whether the bytes come back unchanged from the file system's name decoding.
bool survivesNameEncoding(const std::string& path) {
    const QByteArray bytes = QByteArray::fromStdString(path);
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

/// The path with every byte that is not printable ASCII written as \xNN, for a message.
std::string printable(const std::string& path) {
    std::string out;
    for (const char c : path) {
        // Where char is signed, byte 0xE9 would be negative and print as ffffffe9; the cast keeps
        // it to two digits, which fit the five-byte buffer with "\x" and the terminator.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so \xNN in the message always stands for one byte.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

} // namespace

std::optional<std::string> Options::unusableOutputPath() const {
    std::vector<std::string_view> outputs{"--preview", "--ui-self-test", "--launch-report"};
    if (has("--ui-self-test"))
        outputs.push_back("--settings-preview");
    for (const std::string_view option : outputs) {
        const auto path = value(option);
        if (!path || survivesNameEncoding(*path))
            continue;
        return std::string("furrowkin：") + std::string(option) + " 的文件路径 " +
               printable(*path) + " 不是有效的 UTF-8，无法按给定的名称写入；没有写入任何文件";
    }
    return std::nullopt;
}

} // namespace furrowkin
