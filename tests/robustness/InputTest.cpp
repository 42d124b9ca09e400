// Hostile input wherever the program reads text or numbers from outside: the three
// settings fields, the stored settings and scene, and the command line. Each either
// gives its clear error or is ignored; none crashes, hangs or reaches undefined
// behaviour (the sanitizer build checks the last).

#include "RobustnessSupport.h"
#include "app/AppDelegate.h"
#include "app/Options.h"
#include "app/PetWindow.h"
#include "model/SalarySettings.h"
#include "model/SceneStyle.h"
#include "settings/SalaryWindowController.h"
#include "view/FarmerView.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin::robustness {
namespace {

// 1 << 20 is 1,048,576, far beyond what a user would type into these fields.
constexpr std::size_t megabyte = 1 << 20;

// The total is a length in bytes, not a number of pieces. Whole pieces are appended until it is
// reached, so the result can run over: "fishing" up to 1,048,576 bytes gives 1,048,579. Multi-byte
// characters thus stay intact. The piece must not be empty, or the loop would not end.
std::string repeated(std::string_view piece, std::size_t total) {
    std::string out;
    out.reserve(total + piece.size());
    while (out.size() < total)
        out.append(piece);
    return out;
}

struct TypedCase {
    const char* name;
    // The texts are std::string and not char pointers because some contain a NUL that has to
    // survive.
    std::string wage;
    std::string start;
    std::string end;
    std::optional<InputError> error; // none: accepted
};

/// What the settings fields may receive by typing or pasting.
const std::vector<TypedCase>& typedCases() {
    // Built once and shared by both tests, as several entries are a megabyte long. Literals are
    // split after hex escapes because the digits that follow would otherwise join the escape, and
    // texts with a NUL give their length explicitly. A 1 with 308 zeros still fits a double but is
    // refused, while a 1 with 305 zeros is accepted.
    static const std::vector<TypedCase> cases = {
        {"1 MB of digits as wage", repeated("9", megabyte), "09:00", "17:00", InputError::wage},
        {"1 MB of digits with cents", repeated("1", megabyte) + ".25", "09:00", "17:00",
         InputError::wage},
        {"1 MB of blanks only", repeated(" ", megabyte), "09:00", "17:00", InputError::wage},
        {"1 MB of blanks around the wage", repeated(" \t", megabyte) + "800" + repeated("\n", 1000),
         "09:00", "17:00", std::nullopt},
        {"1 MB of ideographic spaces around", repeated("\u3000", megabyte) + "800", "09:00",
         "17:00", std::nullopt},
        {"1 MB start", "800", repeated("0", megabyte), "17:00", InputError::time},
        {"1 MB end", "800", "09:00", repeated(":", megabyte), InputError::time},
        {"wage 1e308", "1e308", "09:00", "17:00", InputError::wage},
        {"wage 1e999", "1e999", "09:00", "17:00", InputError::wage},
        {"wage 309 digits", "1" + repeated("0", 308), "09:00", "17:00", InputError::wage},
        {"wage -0", "-0", "09:00", "17:00", InputError::wage},
        {"wage nan", "nan", "09:00", "17:00", InputError::wage},
        {"wage inf", "inf", "09:00", "17:00", InputError::wage},
        {"wage 0x10", "0x10", "09:00", "17:00", InputError::wage},
        {"wage +800", "+800", "09:00", "17:00", InputError::wage},
        {"wage with NUL",
         std::string("80\0"
                     "0",
                     4),
         "09:00", "17:00", InputError::wage},
        {"wage with a bell", "800\a", "09:00", "17:00", InputError::wage},
        {"wage with an escape sequence", "\x1b[2J800", "09:00", "17:00", InputError::wage},
        {"wage with a right-to-left mark", "\u200f800", "09:00", "17:00", InputError::wage},
        {"wage in full-width digits", "８００", "09:00", "17:00", InputError::wage},
        {"wage in Arabic-Indic digits", "٨٠٠", "09:00", "17:00", InputError::wage},
        {"wage invalid UTF-8",
         "\xff\xfe"
         "800",
         "09:00", "17:00", InputError::wage},
        {"wage truncated UTF-8 at the end", "800\xe3\x80", "09:00", "17:00", InputError::wage},
        {"wage encoded surrogate",
         "\xed\xa0\x80"
         "800",
         "09:00", "17:00", InputError::wage},
        {"wage overlong space",
         "\xc0\xa0"
         "800",
         "09:00", "17:00", InputError::wage},
        {"start invalid UTF-8", "800",
         "09\xff"
         "00",
         "17:00", InputError::time},
        {"start with NUL", "800", std::string("09:0\0", 5), "17:00", InputError::time},
        {"start in full-width digits", "800", "０９:００", "17:00", InputError::time},
        {"start with a full-width colon", "800", "09：00", "17:00", InputError::time},
        {"end with a tab inside", "800", "09:00", "17:\t0", InputError::time},
        {"largest wage the record holds", "1" + repeated("0", 305), "00:00", "23:59", std::nullopt},
    };
    return cases;
}

// Runs the parser alone, without the window's fields, so each text arrives complete and must give
// exactly the listed error.
TEST(TypedInputTest, EveryTextGivesItsErrorOrAValidRecord) {
    for (const TypedCase& c : typedCases()) {
        SCOPED_TRACE(c.name);
        const auto parsed = SalarySettings::parse(c.wage, c.start, c.end);
        if (c.error) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), *c.error);
        } else {
            // On an unexpected refusal the error's number is printed, which tells which rule
            // rejected the text.
            ASSERT_TRUE(parsed.has_value()) << static_cast<int>(parsed.error());
            EXPECT_TRUE(parsed->valid());
        }
    }
}

/// The same texts pasted into the settings window: the window shows the message of the
/// first failing rule and hands nothing to the owner, or saves a valid record once.
TEST(TypedInputTest, PastedIntoTheSettingsWindowNothingInvalidIsSaved) {
    // Counter and last record stand in for the owner. They are declared before the controller
    // because its save callback refers to them.
    int saves = 0;
    SalarySettings last{};
    // The first callback supplies the settings to show, the second receives each save. Returning
    // an empty SaveResult reports success.
    SalaryWindowController controller(
        [] { return std::optional<SalarySettings>(SalarySettings::default_); },
        [&](const SalarySettings& settings) -> SaveResult {
            ++saves;
            last = settings;
            return {};
        });
    controller.present();
    settle();
    for (const TypedCase& c : typedCases()) {
        SCOPED_TRACE(c.name);
        for (auto [field, text] :
             {std::pair{controller.wage(), &c.wage}, std::pair{controller.start(), &c.start},
              std::pair{controller.end(), &c.end}}) {
            // Each round has to clear first, because insert() adds to what the field already
            // holds.
            field->clear();
            // Pasting goes through the field's own limits, as a user's paste does.
            field->insert(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
        }
        const int before = saves;
        controller.saveSettings();
        // The expectation comes from what the fields now hold and not from the table, since a
        // field may have cut a long text into something acceptable.
        const auto typed = controller.validated();
        if (!typed) {
            EXPECT_EQ(saves, before);
            EXPECT_EQ(controller.errorLabel()->text().toStdString(), message(typed.error()));
        } else {
            // Exactly one more save than before, with the very record that validated() reports.
            EXPECT_EQ(saves, before + 1);
            EXPECT_TRUE(last.valid());
            EXPECT_EQ(last, *typed);
            // A successful save closes the window, so it is opened again for the next text.
            controller.present();
            settle();
        }
        // What the field holds after the paste reads the same way as the typed text
        // wherever that text was an error the field could carry unchanged.
        if (c.error && c.wage.size() < 1000 && c.start.size() < 1000 && c.end.size() < 1000) {
            ASSERT_FALSE(typed.has_value());
        }
    }
    controller.dismiss();
}

struct BlobCase {
    const char* name;
    // Holds its length, so the blob with a NUL in the middle reaches the decoder whole.
    std::string bytes;
};

// Every blob must be refused as a whole, even where two of three members are fine, and restored()
// must then give the default settings.
TEST(StoredInputTest, DamagedSettingsBlobsReadAsNoConfiguration) {
    // The deep nesting is aimed at a parser that recurses once per level and could run out of
    // stack. 9223372036854775808 is one more than a signed 64-bit integer holds, and 1e400 is
    // beyond a double. 6e2 equals 600 but is not accepted as a minute.
    const std::vector<BlobCase> cases = {
        {"1 MB string", "{\"dayWage\":\"" + repeated("8", megabyte) +
                            "\",\"startMinute\":600,"
                            "\"endMinute\":1200}"},
        {"1 MB of digits",
         "{\"dayWage\":" + repeated("9", megabyte) + ",\"startMinute\":600,\"endMinute\":1200}"},
        {"100000 nested arrays", repeated("[", 100000) + repeated("]", 100000)},
        {"100000 nested objects in a member",
         "{\"dayWage\":350,\"startMinute\":600,\"endMinute\":1200,\"x\":" +
             repeated("{\"a\":", 100000) + "1" + repeated("}", 100000) + "}"},
        {"unterminated nesting", repeated("{\"a\":[", 50000)},
        {"wage 1e400", "{\"dayWage\":1e400,\"startMinute\":600,\"endMinute\":1200}"},
        {"wage NaN", "{\"dayWage\":NaN,\"startMinute\":600,\"endMinute\":1200}"},
        {"minute 2^63", "{\"dayWage\":350,\"startMinute\":9223372036854775808,\"endMinute\":1200}"},
        {"minute -2^63",
         "{\"dayWage\":350,\"startMinute\":-9223372036854775808,\"endMinute\":1200}"},
        {"minute 6e2", "{\"dayWage\":350,\"startMinute\":6e2,\"endMinute\":1200}"},
        {"invalid UTF-8 in a key", "{\"dayW\xff"
                                   "age\":350,\"startMinute\":600,\"endMinute\":1200}"},
        {"NUL inside",
         std::string("{\"dayWage\":350,\0\"startMinute\":600,\"endMinute\":1200}", 51)},
        {"byte order mark and garbage", "\xef\xbb\xbf\x01\x02\x03"},
    };
    for (const BlobCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SalarySettings::decodedValid(c.bytes), std::nullopt);
        EXPECT_EQ(SalarySettings::restored(c.bytes), SalarySettings::default_);
    }
}

// Size alone is no reason to refuse: an unknown member of a megabyte is passed over, and the
// members may come in any order.
TEST(StoredInputTest, ABlobWithExtraBulkStillReadsItsRecord) {
    const std::string bytes = "{\"pad\":\"" + repeated("x", megabyte) +
                              "\",\"endMinute\":1020,\"dayWage\":-0,\"startMinute\":540}";
    const auto decoded = SalarySettings::decodedValid(bytes);
    ASSERT_TRUE(decoded.has_value());
    // Negative zero compares equal to zero, so this check cannot see the sign. The label can, and
    // as a wage of zero earns nothing, its amount does not depend on the moment passed in.
    EXPECT_EQ(*decoded, (SalarySettings{0, 540, 1020}));
    // A stored negative zero shows as an ordinary zero.
    EXPECT_EQ(decoded->label(1793682000.0), "已赚 0.00 rmb");
}

// Only an exact name selects a scene. A different case, a trailing blank or NUL, or a repeated
// name falls back to farm, as does the empty text.
TEST(StoredInputTest, AnyStoredSceneTextRestoresToAScene) {
    const std::vector<std::string> texts = {repeated("fishing", megabyte),
                                            std::string("fishing\0", 8),
                                            "\xff\xfe",
                                            "FISHING",
                                            "fishing ",
                                            std::string()};
    for (const std::string& text : texts) {
        // Traces the length and not the text, which may be a megabyte long or invalid UTF-8.
        SCOPED_TRACE(text.size());
        EXPECT_EQ(sceneStyle::restored(std::string_view(text)), SceneStyle::farm);
    }
}

// --- the command line ---------------------------------------------------------------------

TEST(CommandLineInputTest, AMegabyteArgumentIsReadAsItIs) {
    const std::string huge = repeated("7", megabyte);
    // The list starts with the program's name, as argv does.
    const Options options({"furrowkin", "--pet-position", huge, huge, "--launch-report", huge});
    EXPECT_EQ(options.values("--pet-position", 2), (std::vector<std::string>{huge, huge}));
    EXPECT_EQ(options.value("--launch-report"), huge);
    // One argument follows the option but two are asked for, so the answer is none rather than a
    // shorter list.
    EXPECT_EQ(options.values("--launch-report", 2), std::nullopt);
}

class PetPositionTest : public ::testing::Test {
protected:
    ConfigHome home;

    // Starts a complete shell with the given position and returns where its window stands. The
    // record is saved first so that the shell has a pet to show. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    QPoint launchedAt(const QStringList& position) {
        EXPECT_TRUE((SalarySettings{800, 540, 1020}).save(*openStandardStore()));
        LaunchedShell shell(QStringList{QStringLiteral("--pet-position")} + position);
        EXPECT_NE(shell.app->window(), nullptr);
        EXPECT_EQ(shell.app->petView()->activeTimerCount(), 1);
        return shell.app->window() ? shell.app->window()->pos() : QPoint();
    }
    // Top-left corner of a window centred on the primary screen's usable area. The comparison with
    // it is exact, so halving and rounding have to match those of the program.
    static QPoint centred() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return area.center() - QPoint(PetWindow::width / 2, PetWindow::height / 2);
    }
};

// These values parse as numbers but do not fit a pixel coordinate: 2147483648 is one above the
// largest 32-bit integer and -2147483649 one below the smallest. Converting such a double to int
// directly would be undefined.
TEST_F(PetPositionTest, ValuesFarOutsideAnyScreenAreHeldToWholePixels) {
    const QString huge = QStringLiteral("1e308");
    const QString megabyteOfDigits = QString(static_cast<qsizetype>(megabyte), QLatin1Char('9'));
    for (const QStringList& values :
         {QStringList{huge, huge}, QStringList{"-" + huge, "-" + huge},
          QStringList{"2147483648", "-2147483649"}, QStringList{megabyteOfDigits, "0"},
          QStringList{"4.9e-324", "-0"}}) {
        // Cut to 40 characters, since one of the values has a megabyte of digits.
        SCOPED_TRACE(values.join(' ').left(40).toStdString());
        const QPoint at = launchedAt(values);
        // The bounds are loose on purpose: the test asks for a bounded position and does not fix
        // which one. The vertical bound allows 10,000 more.
        EXPECT_LE(std::abs(at.x()), 1'000'000);
        EXPECT_LE(std::abs(at.y()), 1'000'000 + 10'000);
    }
}

// One bad or missing value discards the pair: with "40" and "inf" the pet does not move to x = 40
// but stays centred on both axes.
TEST_F(PetPositionTest, UnreadableValuesLeaveThePetCentred) {
    for (const QStringList& values :
         {QStringList{"nan", "60"}, QStringList{"40", "inf"}, QStringList{"0x10", "60"},
          QStringList{"1e999", "60"}, QStringList{"40"}, QStringList{" 40", "60"},
          QStringList{"40", QString::fromUtf8("６０")}, QStringList{"", ""}}) {
        SCOPED_TRACE(values.join(' ').toStdString());
        EXPECT_EQ(launchedAt(values), centred());
    }
}

// --- preview moments ------------------------------------------------------------------------

struct ElapsedCase {
    const char* value;
    bool fishing; // the value is read and the fishing scene shown
};

/// "--fishing-elapsed" values for the preview, among them 9.2e18: the fuzzer found that
/// the ripple and bob of such a moment overflowed a 64-bit integer conversion.
const ElapsedCase elapsedCases[] = {
    {"1e308", true},  {"1.7976931348623157e308", true},
    {"9.2e18", true}, {"9.3e18", true},
    {"-1e308", true}, {"4.9e-324", true},
    {"1e15", true},   {"-0", true},
    {"nan", false},   {"inf", false},
    {"-inf", false},  {"1e999", false},
    {"0x10", false},  {"", false},
};

// Renders one picture for each moment. 9.2e18 and 9.3e18 lie on either side of 2^63, about
// 9.22e18, where a conversion to a 64-bit integer stops being defined.
TEST(PreviewInputTest, ExtremeFishingMomentsRenderAPicture) {
    QTemporaryDir dir;
    for (const ElapsedCase& c : elapsedCases) {
        SCOPED_TRACE(c.value);
        // A new view for each value, so that a scene chosen by the previous one cannot carry over.
        FarmerView view(QRect(0, 0, 260, 250), SalarySettings::default_);
        view.setCommandLine({QStringLiteral("furrowkin"), QStringLiteral("--fishing-elapsed"),
                             QString::fromUtf8(c.value)});
        const QString path = dir.filePath(QStringLiteral("pet.png"));
        // Removes the previous round's picture; otherwise an export that wrote nothing could pass
        // with the old image.
        QFile::remove(path);
        ASSERT_TRUE(view.exportPreview(path));
        // A value that cannot be read does not select fishing at time zero; it leaves the view on
        // the farm scene.
        EXPECT_EQ(view.selectedStyle(), c.fishing ? "fishing" : "farm");
        EXPECT_EQ(view.previewFishingElapsed().has_value(), c.fishing);
        if (c.fishing) {
            // Negative moments such as -1e308 are accepted but must not reach the drawing as
            // negative times.
            EXPECT_GE(*view.previewFishingElapsed(), 0.0);
        }
        const QImage image(path);
        EXPECT_EQ(image.size(), QSize(260, 250));
        // Exporting a picture must not start the animation.
        EXPECT_EQ(view.activeTimerCount(), 0);
    }
}

// Takes the same huge moment through the complete program, together with a huge window position,
// and expects the run to end by itself.
TEST(PreviewInputTest, APreviewRunAtAHugeMomentWritesItsPictureAndEndsNormally) {
    ConfigHome home;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.png"));
    LaunchedShell shell({QStringLiteral("--preview"), path, QStringLiteral("--fishing-elapsed"),
                         QStringLiteral("1e308"), QStringLiteral("--pet-position"),
                         QStringLiteral("1e308"), QStringLiteral("1e308")});
    // Checked with ASSERT because the next check reads the first recorded termination, which has
    // to exist. Its argument 0 is the normal exit code.
    ASSERT_EQ(shell.terminations->count(), 1);
    EXPECT_EQ(shell.terminations->at(0).at(0).toInt(), 0);
    EXPECT_EQ(QImage(path).size(), QSize(260, 250));
    // A preview run must not leave any file among the stored settings.
    EXPECT_TRUE(QDir(home.suitesDir()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace furrowkin::robustness
