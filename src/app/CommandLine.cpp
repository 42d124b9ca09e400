/*
 * Works on the argument list as plain strings and keeps no state between calls. expanded() has to
 * come before unknownArguments(), because the option tables match whole names and an unsplit
 * "--autostart=on" would be listed as unknown. answer() writes to the streams it is given and
 * leaves the exit to its caller through the status. unknownArguments() steps through the list by
 * the value counts in the two tables, and ignoredLine() turns its result into one printable line.
 */
#include "app/CommandLine.h"

#include "BuildVersion.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <string_view>

namespace furrowkin {
namespace {

// This text and programOptions are separate lists, and valuesOf() holds "--settings-preview"
// apart, so a new option has to be entered in both places.
constexpr const char* usageText =
    "用法：furrowkin [选项 ...]\n"
    "\n"
    "不带选项时，furrowkin 显示桌宠和今天已赚的金额；还没有保存有效的配置时，\n"
    "先打开首次设置窗口。\n"
    "\n"
    "  --help                     显示本说明并退出（也可写 -h）\n"
    "  --version                  显示版本并退出（也可写 -V）\n"
    "  --self-test                运行内置的模型自检并退出，不需要图形桌面\n"
    "  --ui-self-test RESULT      在私有的设置存储上运行交互自检，把 JSON 结果\n"
    "                             写入 RESULT\n"
    "  --settings-preview [IMAGE] 与 --preview 同用：渲染设置窗口而不是桌宠；\n"
    "                             与 --ui-self-test 同用：另把首次设置窗口存为\n"
    "                             PNG 图片 IMAGE\n"
    "  --preview IMAGE            在私有的设置存储上把桌宠（或设置窗口）渲染为\n"
    "                             PNG 图片 IMAGE 并退出\n"
    "  --impact                   桌宠预览显示锄头落地的一刻\n"
    "  --fishing-elapsed SECONDS  桌宠预览显示钓鱼开始 SECONDS 秒后的池塘\n"
    "  --launch-report PATH       启动一秒后把 JSON 启动报告写入 PATH\n"
    "  --show-settings            已有配置时，在桌宠之外再打开设置窗口\n"
    "  --autostart on|off         登录时自动启动 furrowkin（或不再自动启动）并退出，\n"
    "                             不需要图形桌面；也可写 --autostart=on\n"
    "  --pet-position X Y         把桌宠的左上角放在 X, Y（Y 从第一块屏幕的顶边\n"
    "                             向下量）\n"
    "\n"
    "同一用户在同一显示器上、以同一份设置运行着 furrowkin 时，新的启动把\n"
    "--show-settings、--pet-position 和 --launch-report 交给正在运行的那个（没有\n"
    "这些选项时让它打开设置窗口），只有办到了才以状态 0 结束。\n"
    "以 - 开头而不是上述选项（也不是 Qt 的选项）的参数会被忽略，并在标准错误上\n"
    "说一声。\n"
    "\n"
    "退出状态：0 表示请求已完成；1 表示请求失败（例如没有图形桌面，或正在运行的\n"
    "furrowkin 没有办到）；2 表示 --autostart 缺少值或值不是 on 或 off，或者\n"
    "--help、--version 带了值。\n";

/// An option and how many arguments after it are its values.
struct Known {
    std::string_view name;
    int values;
};

/// The program's own options. "--settings-preview" is handled apart: it takes a value only
/// in an interaction check run.
constexpr std::array programOptions{
    Known{"--help", 0},
    Known{"-h", 0},
    Known{"--version", 0},
    Known{"-V", 0},
    Known{"--self-test", 0},
    Known{"--ui-self-test", 1},
    Known{"--preview", 1},
    Known{"--impact", 0},
    Known{"--fishing-elapsed", 1},
    Known{"--launch-report", 1},
    Known{"--show-settings", 0},
    Known{"--autostart", 1},
    Known{"--pet-position", 2},
};

/// The options that Qt's application object reads and removes, written with one or two
/// dashes.
constexpr std::array qtOptions{
    Known{"platform", 1},
    Known{"platformpluginpath", 1},
    Known{"platformtheme", 1},
    Known{"plugin", 1},
    Known{"qwindowgeometry", 1},
    Known{"qwindowicon", 1},
    Known{"qwindowtitle", 1},
    Known{"display", 1},
    Known{"geometry", 1},
    Known{"title", 1},
    Known{"name", 1},
    Known{"style", 1},
    Known{"stylesheet", 1},
    Known{"session", 1},
    Known{"visual", 1},
    Known{"ncols", 1},
    Known{"cmap", 1},
    Known{"im", 1},
    Known{"inputstyle", 1},
    Known{"qmljsdebugger", 1},
    Known{"reverse", 0},
    Known{"widgetcount", 0},
    Known{"nograb", 0},
    Known{"dograb", 0},
    Known{"sync", 0},
};

constexpr std::string_view autostartPrefix = "--autostart=";

/// How many values follow `argument` when it is an option of the program or of Qt; none
/// when it is no option.
std::optional<int> valuesOf(std::string_view argument, bool selfCheckRun) {
    // Decided before the tables because the count depends on the run: 1 makes the argument after
    // it a value, 0 leaves that argument to be judged on its own.
    if (argument == "--settings-preview")
        return selfCheckRun ? 1 : 0;
    for (const Known& option : programOptions)
        if (argument == option.name)
            return option.values;
    // At most two dashes are taken off, so "-platform" and "--platform" both become "platform",
    // while "---platform" keeps one and matches nothing.
    std::string_view name = argument;
    if (name.starts_with("--"))
        name.remove_prefix(2);
    else if (name.starts_with("-"))
        name.remove_prefix(1);
    else
        return std::nullopt;
    // Qt's debugger option carries its value after '='.
    if (name.starts_with("qmljsdebugger="))
        return 0;
    for (const Known& option : qtOptions)
        if (name == option.name)
            return option.values;
    return std::nullopt;
}

/// The argument with control characters written as \xNN, so that it cannot steer the
/// terminal the line is shown on.
std::string shown(std::string_view argument) {
    std::string out;
    for (const char c : argument) {
        // Where char is signed, a UTF-8 byte such as 0xE9 would be negative and count as a control
        // character below; the unsigned value lets such text through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Room for four characters and the terminating null: byte 0x1B becomes "\x1b".
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Looks at every argument after the program name, values of other options included, so "--preview
// --help" counts as asking for help. The min() keeps the start inside an empty list.
bool anyOf(const std::vector<std::string>& arguments, std::string_view a, std::string_view b) {
    return std::ranges::any_of(
        arguments.begin() + std::min<std::ptrdiff_t>(1, std::ssize(arguments)), arguments.end(),
        [&](const std::string& argument) { return argument == a || argument == b; });
}

} // namespace

const char* CommandLine::usage() {
    return usageText;
}

std::vector<std::string> CommandLine::expanded(std::vector<std::string> arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].starts_with(autostartPrefix))
            continue;
        // Copied out before the slot is overwritten. "--autostart=" gives an empty value, which is
        // still inserted as an argument of its own.
        std::string value = arguments[i].substr(autostartPrefix.size());
        arguments[i] = "--autostart";
        arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(value));
        // Steps over the inserted value, so "--autostart=--autostart=on" is split once and not
        // again.
        ++i;
    }
    return arguments;
}

std::optional<int> CommandLine::answer(const std::vector<std::string>& arguments, std::ostream& out,
                                       std::ostream& err) {
    // Help is tested first and wins over version, and either wins over the refusal below:
    // "--version=1 -h" prints the usage with status 0.
    if (anyOf(arguments, "--help", "-h")) {
        out << usageText;
        return 0;
    }
    if (anyOf(arguments, "--version", "-V")) {
        out << "furrowkin " << BuildVersion::package << '\n';
        return 0;
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        for (const std::string_view option : {"--help", "--version"}) {
            // The '=' must follow the name directly, so "--helpful" is not refused here, while
            // "--help=" is, even with nothing after it.
            if (arguments[i].starts_with(option) && arguments[i].size() > option.size() &&
                arguments[i][option.size()] == '=') {
                err << "furrowkin：" << option << " 不接受值（" << shown(arguments[i])
                    << "）；什么也没做\n";
                return 2;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> CommandLine::unknownArguments(const std::vector<std::string>& arguments) {
    // Searched up front over the whole list, so "--settings-preview" gets the same value count
    // whether it stands before or after "--ui-self-test".
    const bool selfCheckRun = std::ranges::find(arguments, "--ui-self-test") != arguments.end();
    std::vector<std::string> unknown;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (const auto values = valuesOf(argument, selfCheckRun)) {
            // Values are skipped unread, so neither number in "--pet-position -5 -10" is reported.
            // When values are missing at the end, the index passes the size and the loop stops.
            i += static_cast<std::size_t>(*values);
            continue;
        }
        if (argument.starts_with('-'))
            unknown.push_back(argument);
    }
    return unknown;
}

std::string CommandLine::ignoredLine(const std::vector<std::string>& unknown) {
    std::string line = "furrowkin：忽略未知参数 ";
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        if (i > 0)
            line += "、";
        line += shown(unknown[i]);
    }
    return line;
}

} // namespace furrowkin
