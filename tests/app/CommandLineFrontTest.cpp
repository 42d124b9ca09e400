/*
 * Feeds made-up argument lists to the command line functions and compares what comes back: the
 * arguments reported as unknown, the list after an equals sign is split, and the status and text
 * of an immediate answer. The last test instead loads Qt's Chinese catalogue into the running
 * application and compares a text field's context menu before and after. It builds widgets, so a
 * QApplication must already exist.
 */
#include "app/CommandLine.h"
#include "app/QtChineseCatalogue.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace furrowkin {
namespace {

using Args = std::vector<std::string>;

// The scan has to know how many values each option takes: after --pet-position it passes over -240
// and -100, so only -q is left to report. The unknown arguments keep their order, and a lone "--"
// counts as one of them.
TEST(CommandLineFrontTest, UnknownArgumentsAreThoseThatBeginWithADashAndAreNoOptionOrValue) {
    struct Case {
        const char* name;
        Args args;
        Args unknown;
    };
    const Case cases[] = {
        {"plain start", {"furrowkin"}, {}},
        {"misspelt options",
         {"furrowkin", "--show-setings", "-x", "--"},
         {"--show-setings", "-x", "--"}},
        {"the '=' form of an option that has none",
         {"furrowkin", "--preview=a.png"},
         {"--preview=a.png"}},
        // Values that look like options are values.
        {"negative position", {"furrowkin", "--pet-position", "-240", "-100", "-q"}, {"-q"}},
        {"negative moment", {"furrowkin", "--preview", "-a.png", "--fishing-elapsed", "-5"}, {}},
        {"report named like an option", {"furrowkin", "--launch-report", "--oops"}, {}},
        {"a value that is the last argument", {"furrowkin", "--pet-position", "1"}, {}},
        // --settings-preview takes an image only in an interaction check run.
        {"settings image",
         {"furrowkin", "--ui-self-test", "r.json", "--settings-preview", "-s.png"},
         {}},
        {"settings switch",
         {"furrowkin", "--preview", "p.png", "--settings-preview", "-s"},
         {"-s"}},
        // Qt's own options, with one or two dashes, and their values.
        {"Qt's options",
         {"furrowkin", "-platform", "offscreen", "--display", ":1", "-style", "-fusion", "-reverse",
          "-qmljsdebugger=port:1234", "-name", "pet"},
         {}},
        {"not a word of Qt's",
         {"furrowkin", "-platformx", "-reverse=1"},
         {"-platformx", "-reverse=1"}},
        {"arguments without a dash", {"furrowkin", "on", "value"}, {}},
        {"the program name is no argument", {"-furrowkin"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandLine::unknownArguments(c.args), c.unknown);
    }
    // The escape byte comes out as the four visible characters \x1b, so printing the message
    // cannot clear the terminal.
    EXPECT_EQ(CommandLine::ignoredLine({"--bogus", "-x\033[2J"}),
              "furrowkin：忽略未知参数 --bogus、-x\\x1b[2J");
}

// Only --autostart is split this way; --preview=a stays whole. An equals sign with nothing after
// it still yields an argument, an empty one, so the value counts as given but wrong and not as
// missing.
TEST(CommandLineFrontTest, AutostartTakesItsValueAfterAnEqualsSign) {
    const struct {
        Args args;
        Args expanded;
    } cases[] = {
        {{"furrowkin", "--autostart=on"}, {"furrowkin", "--autostart", "on"}},
        {{"furrowkin", "--autostart="}, {"furrowkin", "--autostart", ""}},
        {{"furrowkin", "-x", "--autostart=off", "--autostart=on"},
         {"furrowkin", "-x", "--autostart", "off", "--autostart", "on"}},
        {{"furrowkin", "--autostart", "on"}, {"furrowkin", "--autostart", "on"}},
        {{"furrowkin", "--autostarton", "--preview=a"},
         {"furrowkin", "--autostarton", "--preview=a"}},
        {{"--autostart=on"}, {"--autostart=on"}}, // the program name stays as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLine::expanded(c.args), c.expanded);
}

// No status means that the arguments ask for neither text. When both are asked for, help is given
// even though --version comes first, and a value attached to either is a usage error with status
// 2.
TEST(CommandLineFrontTest, HelpAndVersionAnswerInTheirShortAndLongForms) {
    struct Case {
        Args args;
        std::optional<int> status;
        const char* out; // a text the standard output holds
        const char* err;
    };
    // The cases keep pointers into this string, so it must outlive them.
    const std::string version = std::string("furrowkin ") + FURROWKIN_PROJECT_VERSION + "\n";
    const Case cases[] = {
        {{"furrowkin", "--version"}, 0, version.c_str(), ""},
        {{"furrowkin", "-V"}, 0, version.c_str(), ""},
        {{"furrowkin", "--help"}, 0, "用法：furrowkin", ""},
        {{"furrowkin", "--impact", "-h"}, 0, "--pet-position X Y", ""},
        {{"furrowkin", "--version", "--help"}, 0, "用法：furrowkin", ""},
        {{"furrowkin", "--help=yes"}, 2, "", "furrowkin：--help 不接受值（--help=yes）"},
        {{"furrowkin", "--version="}, 2, "", "--version 不接受值"},
        {{"furrowkin", "--helpme", "--versions"}, std::nullopt, "", ""},
        {{"furrowkin"}, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(CommandLine::answer(c.args, out, err), c.status);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
        // Searching for an empty text succeeds in any output, so an expected silence needs its own
        // comparison.
        if (!*c.out) {
            EXPECT_EQ(out.str(), "");
        }
        if (!*c.err) {
            EXPECT_EQ(err.str(), "");
        }
    }
    std::ostringstream out;
    std::ostringstream err;
    // The table only looks for the version within the output; this checks that nothing else is
    // printed with it.
    ASSERT_EQ(CommandLine::answer({"furrowkin", "--version"}, out, err), 0);
    EXPECT_EQ(out.str(), version);
}

TEST(CommandLineFrontTest, QtsOwnTextsAreChineseOnceTheCatalogueIsLoaded) {
    // The texts of a field's context menu, without their mnemonics and shortcuts.
    const auto menuTexts = [] {
        QLineEdit field(QStringLiteral("text"));
        field.selectAll();
        // The caller owns this menu. Declared after the field, it is destroyed first.
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section('\t', 0, 0).remove('&');
        return texts;
    };
    const QStringList english = menuTexts();
    // Without this starting point, a menu that was Chinese all along would pass and prove nothing
    // about the catalogue.
    ASSERT_TRUE(english.contains(QStringLiteral("Copy"))) << english.join(' ').toStdString();

    ASSERT_TRUE(QtChineseCatalogue::install(*QCoreApplication::instance()));
    const QStringList chinese = menuTexts();
    ASSERT_EQ(chinese.size(), english.size());
    // Two letters or more count as a word, so the single mnemonic letter in 复制(C) is allowed.
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    for (const QString& text : chinese)
        EXPECT_FALSE(latinWord.match(text).hasMatch()) << text.toStdString();
    // Removing the ampersand leaves the bracketed letter behind, so the text is accepted with or
    // without it.
    EXPECT_TRUE(chinese.contains(QStringLiteral("复制(C)")) ||
                chinese.contains(QStringLiteral("复制")))
        << chinese.join(' ').toStdString();
}

} // namespace
} // namespace furrowkin
