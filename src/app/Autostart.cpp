#include "app/Autostart.h"

#include "platform/posix/AtomicFile.h"
#include "platform/core/BaseDirectories.h"

#include <QByteArray>
#include <QString>
#include <iostream>
#include <system_error>

namespace furrowkin {
namespace {

namespace fs = std::filesystem;

/// Characters that oblige an Exec argument to be quoted.
constexpr std::string_view reservedInExec = " \t\n\"'\\><~|&;$*?#()`";

/// Desktop entries are UTF-8; a path that is not cannot be written into one.
bool isUtf8(std::string_view text) {
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    const QString decoded = QString::fromUtf8(bytes);
    return decoded.toUtf8() == bytes;
}

} // namespace

std::optional<fs::path> Autostart::entryPath() {
    // The same resolution as the settings: a relative XDG_CONFIG_HOME is ignored.
    const std::string config = BaseDirectories::configHome();
    if (config.empty())
        return std::nullopt;
    return fs::path(config) / "autostart" / entryFileName;
}

std::optional<fs::path> Autostart::runningProgram() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute())
        return std::nullopt;
    // A program file removed or replaced while it runs reads as "<path> (deleted)";
    // an entry naming it would start nothing.
    if (!fs::is_regular_file(program, error) || error)
        return std::nullopt;
    return program;
}

namespace {

/// `text` as a desktop entry string value: \ doubled, newline, tab and carriage return
/// written as \n, \t, \r.
std::string keyFileString(std::string_view text) {
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

} // namespace

std::string Autostart::execArgument(std::string_view argument) {
    std::string exec;
    const bool quote =
        argument.empty() || argument.find_first_of(reservedInExec) != std::string_view::npos;
    if (quote)
        exec += '"';
    for (char c : argument) {
        if (c == '%') {
            exec += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            exec += '\\';
            exec += c;
        } else {
            exec += c;
        }
    }
    if (quote)
        exec += '"';

    // The string escapes of the key file come on top of the Exec quoting.
    return keyFileString(exec);
}

std::string Autostart::entryText(std::string_view program) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=furrowkin\n"
                       "Comment=登录后在桌面上显示像素农夫和今天已赚的工资\n"
                       "TryExec=";
    // Without the program file a session skips the entry instead of failing to start it.
    text += keyFileString(program);
    text += "\nExec=";
    text += execArgument(program);
    text += "\n"
            "Icon=com.plotbench.furrowkin\n"
            "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool Autostart::enable(const fs::path& program, std::string& error) {
    const auto path = entryPath();
    if (!path) {
        error = "neither XDG_CONFIG_HOME nor HOME names a folder for the autostart entry";
        return false;
    }
    if (!isUtf8(program.native())) {
        error = "the program path " + program.native() +
                " is not valid UTF-8 and cannot go into a desktop entry";
        return false;
    }
    std::error_code fsError;
    fs::create_directories(path->parent_path(), fsError);
    if (fsError) {
        error = "cannot create " + path->parent_path().native() + ": " + fsError.message();
        return false;
    }
    // Written through the one atomic writer: a full disk or a failed write leaves the
    // previous entry as it was, and something other than a file in its place (a
    // folder, a device) is refused.
    const auto written = AtomicFile::write(path->native(), entryText(program.native()));
    if (!written) {
        error = written.error();
        return false;
    }
    return true;
}

bool Autostart::disable(bool& removed, std::string& error) {
    removed = false;
    const auto path = entryPath();
    if (!path) {
        error = "neither XDG_CONFIG_HOME nor HOME names a folder for the autostart entry";
        return false;
    }
    std::error_code fsError;
    const fs::file_status status = fs::symlink_status(*path, fsError);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (status.type() == fs::file_type::none) {
        error = "cannot look at " + path->native() + ": " + fsError.message();
        return false;
    }
    if (status.type() == fs::file_type::directory) {
        error = path->native() + " is a folder, not an autostart entry; left as it is";
        return false;
    }
    fsError.clear();
    removed = fs::remove(*path, fsError);
    if (fsError) {
        error = "cannot remove " + path->native() + ": " + fsError.message();
        return false;
    }
    return true;
}

std::optional<int> Autostart::handleOption(const std::vector<std::string>& arguments,
                                           std::ostream& out, std::ostream& err) {
    auto found = arguments.begin();
    while (found != arguments.end() && *found != option)
        ++found;
    if (found == arguments.end())
        return std::nullopt;
    if (found + 1 == arguments.end()) {
        err << "furrowkin: " << option << " needs a value: \"on\" or \"off\"\n";
        return 2;
    }
    const std::string& value = *(found + 1);
    std::string error;
    if (value == "on") {
        const auto program = runningProgram();
        if (!program) {
            err << "furrowkin: cannot tell where the running program is installed "
                   "(/proc/self/exe); autostart left unchanged\n";
            return 1;
        }
        if (!enable(*program, error)) {
            err << "furrowkin: " << error << '\n';
            return 1;
        }
        out << "Autostart is on: wrote " << entryPath()->native() << " (starts "
            << program->native() << ")\n";
        return 0;
    }
    if (value == "off") {
        bool removed = false;
        if (!disable(removed, error)) {
            err << "furrowkin: " << error << '\n';
            return 1;
        }
        if (removed)
            out << "Autostart is off: removed " << entryPath()->native() << '\n';
        else
            out << "Autostart was already off: " << entryPath()->native() << " does not exist\n";
        return 0;
    }
    err << "furrowkin: " << option << " takes \"on\" or \"off\", not \"" << value << "\"\n";
    return 2;
}

std::optional<int> Autostart::handleOption(const std::vector<std::string>& arguments) {
    const auto status = handleOption(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}

} // namespace furrowkin
