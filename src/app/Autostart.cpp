#include "app/Autostart.h"

#include "platform/core/BaseDirectories.h"
#include "platform/posix/AtomicFile.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
#include <utility>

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

/// Why the thing at the entry's place is not an entry this command may replace or
/// remove, or empty when it may (or nothing is there). `on` and `off` share it, so
/// neither removes what the other would refuse to write. A symbolic link is refused:
/// writing would go through it into whatever it names, removing would take only the
/// link. So is anything but a regular file, and a file its owner made read-only.
std::string refusal(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {}; // nothing there; other errors are the writer's or remover's to report
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        return path.native() +
               (error ? " 是符号链接" : " 是指向 " + target.native() + " 的符号链接") +
               "，不是自动启动项本身，保持原样";
    }
    if (S_ISDIR(status.st_mode))
        return path.native() + " 是文件夹而不是自动启动项，保持原样";
    if (!S_ISREG(status.st_mode)) {
        const char* kind = S_ISFIFO(status.st_mode)   ? "FIFO（命名管道）"
                           : S_ISCHR(status.st_mode)  ? "字符设备"
                           : S_ISBLK(status.st_mode)  ? "块设备"
                           : S_ISSOCK(status.st_mode) ? "套接字"
                                                      : "特殊文件";
        return path.native() + " 是" + kind + "而不是普通文件，保持原样";
    }
    if ((status.st_mode & S_IWUSR) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return path.native() + " 是只读的（权限 " + mode + "），保持原样";
    }
    return {};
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
        error = "XDG_CONFIG_HOME 和 HOME 都没有指明存放自动启动项的文件夹";
        return false;
    }
    if (!isUtf8(program.native())) {
        error = "程序路径 " + program.native() + " 不是有效的 UTF-8，无法写进启动项";
        return false;
    }
    if (std::string refused = refusal(*path); !refused.empty()) {
        error = std::move(refused);
        return false;
    }
    std::error_code fsError;
    fs::create_directories(path->parent_path(), fsError);
    if (fsError) {
        error = "无法创建 " + path->parent_path().native() + "：" + fsError.message();
        return false;
    }
    // Written through the one atomic writer: a full disk or a failed write leaves the
    // previous entry as it was, and something other than a file in its place (a
    // folder, a device) is refused.
    const auto written = AtomicFile::write(path->native(), entryText(program.native()));
    if (!written) {
        error = "无法写入自动启动项：" + written.error();
        return false;
    }
    return true;
}

bool Autostart::disable(bool& removed, std::string& error) {
    removed = false;
    const auto path = entryPath();
    if (!path) {
        error = "XDG_CONFIG_HOME 和 HOME 都没有指明存放自动启动项的文件夹";
        return false;
    }
    std::error_code fsError;
    const fs::file_status status = fs::symlink_status(*path, fsError);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (status.type() == fs::file_type::none) {
        error = "无法查看 " + path->native() + "：" + fsError.message();
        return false;
    }
    if (std::string refused = refusal(*path); !refused.empty()) {
        error = std::move(refused);
        return false;
    }
    fsError.clear();
    removed = fs::remove(*path, fsError);
    if (fsError) {
        error = "无法删除 " + path->native() + "：" + fsError.message();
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
        err << "furrowkin：" << option << " 需要一个值：on 或 off；自动启动没有改变\n";
        return 2;
    }
    const std::string& value = *(found + 1);
    std::string error;
    if (value == "on") {
        const auto program = runningProgram();
        if (!program) {
            err << "furrowkin：无法确定正在运行的程序装在哪里（/proc/self/exe）；"
                   "自动启动没有改变\n";
            return 1;
        }
        if (!enable(*program, error)) {
            err << "furrowkin：" << error << "；自动启动没有改变\n";
            return 1;
        }
        out << "自动启动已打开：写入了 " << entryPath()->native() << "（启动 " << program->native()
            << "）\n";
        return 0;
    }
    if (value == "off") {
        bool removed = false;
        if (!disable(removed, error)) {
            err << "furrowkin：" << error << "；自动启动没有改变\n";
            return 1;
        }
        if (removed)
            out << "自动启动已关闭：删除了 " << entryPath()->native() << '\n';
        else
            out << "自动启动本来就是关闭的：" << entryPath()->native() << " 不存在\n";
        return 0;
    }
    err << "furrowkin：" << option << " 只接受 on 或 off，而不是“" << value
        << "”；自动启动没有改变\n";
    return 2;
}

std::optional<int> Autostart::handleOption(const std::vector<std::string>& arguments) {
    const auto status = handleOption(arguments, std::cout, std::cerr);
    std::cout.flush();
    return status;
}

} // namespace furrowkin
