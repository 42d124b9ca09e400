/*
 * Drives the pet view's picture export from command-line arguments and reads the written file back
 * from disk. A test gives the view its arguments first and then exports, since the arguments
 * choose the scene and moment; afterwards the view's state, the image's pixels or the directory's
 * contents are compared. Failed exports must return false and leave nothing on disk. The last test
 * runs the salary refresh check on a live view and expects the view's settings, clock and label to
 * be as they were.
 */
#include "FarmerViewSupport.h"
#include "diagnostics/SalaryRefreshCheck.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <optional>

namespace furrowkin::test {
namespace {

// googletest builds a new fixture for each test, so the directory starts empty and is removed
// afterwards. The checks on its whole contents rely on that.
class PetPreviewTest : public PetViewTest {
protected:
    QTemporaryDir dir;
    // Only joins the names and creates nothing, so it can also name a file in a directory that
    // does not exist.
    QString path(const char* name) const { return dir.filePath(name); }
};

// Each row starts from a running view in startStyle. An empty optional in the expected values
// means the view must hold no override of that kind, not an override of zero.
TEST_F(PetPreviewTest, CommandLineChoosesTheMoment) {
    struct Case {
        const char* name;
        const char* startStyle;
        QStringList arguments;
        const char* style;
        std::int64_t frame;
        std::optional<double> previewAge;
        std::optional<double> previewFishingElapsed;
    };
    const std::optional<double> none;
    // The rows fix the parsing rules: -3 is raised to 0.0, while inf, nan and words are refused
    // and leave the scene alone. The first --fishing-elapsed decides even when its value is
    // refused, so "seven" followed by 9 stays on the farm. An accepted value wins over --impact
    // and resets frame 4 and age 0.06.
    const Case cases[] = {
        {"nothing: the current scene at frame 0",
         "fishing",
         {"furrowkin", "--preview", "p.png"},
         "fishing",
         0,
         none,
         none},
        {"impact: the strike with a fresh reward",
         "fishing",
         {"furrowkin", "--impact"},
         "farm",
         4,
         0.06,
         none},
        {"impact anywhere",
         "farm",
         {"furrowkin", "--preview", "p.png", "--impact"},
         "farm",
         4,
         0.06,
         none},
        {"fishing after impact clears the farm values",
         "farm",
         {"furrowkin", "--impact", "--fishing-elapsed", "5"},
         "fishing",
         0,
         none,
         5.0},
        {"negative elapsed counts from the entry",
         "farm",
         {"furrowkin", "--fishing-elapsed", "-3"},
         "fishing",
         0,
         none,
         0.0},
        {"a word is no number",
         "farm",
         {"furrowkin", "--fishing-elapsed", "soon"},
         "farm",
         0,
         none,
         none},
        {"no value after the last argument",
         "farm",
         {"furrowkin", "--fishing-elapsed"},
         "farm",
         0,
         none,
         none},
        {"infinity is refused",
         "farm",
         {"furrowkin", "--fishing-elapsed", "inf"},
         "farm",
         0,
         none,
         none},
        {"nan is refused",
         "farm",
         {"furrowkin", "--fishing-elapsed", "nan"},
         "farm",
         0,
         none,
         none},
        {"a refused value keeps the impact",
         "farm",
         {"furrowkin", "--fishing-elapsed", "x", "--impact"},
         "farm",
         4,
         0.06,
         none},
        {"only the first occurrence counts",
         "farm",
         {"furrowkin", "--fishing-elapsed", "seven", "--fishing-elapsed", "9"},
         "farm",
         0,
         none,
         none},
        {"the first occurrence with a number",
         "farm",
         {"furrowkin", "--fishing-elapsed", "7.5", "--fishing-elapsed", "9"},
         "fishing",
         0,
         none,
         7.5},
        {"a huge finite value",
         "farm",
         {"furrowkin", "--fishing-elapsed", "1e308"},
         "fishing",
         0,
         none,
         1e308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = makeView(SalarySettings::default_, c.startStyle);
        // Starts the timers so that the count of zero after the export shows they were stopped on
        // the way.
        view->resumeTimers();
        advance(0.7); // the farm clock would have struck by now
        view->updateAnimation();
        view->setCommandLine(c.arguments);

        // The cases share one file name, so a picture from the case before may still be there; the
        // export's return value has to be checked before the image is read.
        const QString file = path("pet.png");
        ASSERT_TRUE(view->exportPreview(file));

        EXPECT_EQ(view->activeTimerCount(), 0);
        EXPECT_EQ(view->selectedStyle(), c.style);
        EXPECT_EQ(view->frameIndex(), c.frame);
        EXPECT_EQ(view->previewAge(), c.previewAge);
        EXPECT_EQ(view->previewFishingElapsed(), c.previewFishingElapsed);
        // The string_view makes this compare the text; two const char pointers would compare
        // addresses.
        if (c.style == std::string_view("farm")) {
            EXPECT_EQ(view->feedbackAge(), c.previewAge) << "a fresh hoe clock has no impact";
        }
        if (c.previewFishingElapsed) {
            // Exact equality is intended: 1e308 has to arrive in the sample unwrapped.
            EXPECT_EQ(view->fishingSample().elapsed, *c.previewFishingElapsed);
        }

        const QImage image(file);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(260, 250));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(qAlpha(image.pixel(0, 249)), 0) << "the background stays transparent";
    }
}

TEST_F(PetPreviewTest, ImpactPreviewShowsTheRisingCoinThroughTheDrawPass) {
    view->setCommandLine({"furrowkin", "--impact"});
    const QString file = path("impact.png");
    ASSERT_TRUE(view->exportPreview(file));
    const QImage image = QImage(file).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    // Age 0.06 is a tenth of the rise: the coin's top-left at (176, 160), fully opaque.
    // Coin pixel (5, 5) is gold face, pixel (0, 3) rim; (0, 0) is outside the coin.
    struct Probe {
        int x, y;
        QRgb color;
    };
    // A coin pixel covers 2 by 2 points, so coin pixel (5, 5) starts at offset (10, 10) and (0, 3)
    // at (0, 6) from the coin's top-left.
    const Probe probes[] = {
        {176 + 10, 160 + 10, qRgba(255, 186, 33, 255)},
        {176 + 0, 160 + 6, qRgba(140, 74, 20, 255)},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const QRgb got = image.pixel(p.x, p.y);
        EXPECT_EQ(qAlpha(got), qAlpha(p.color));
        EXPECT_NEAR(qRed(got), qRed(p.color), 1);
        EXPECT_NEAR(qGreen(got), qGreen(p.color), 1);
        EXPECT_NEAR(qBlue(got), qBlue(p.color), 1);
    }
}

TEST_F(PetPreviewTest, ExportRefreshesTheLabelForTheCurrentSecond) {
    // No tick runs between this step and the export, so the export itself has to bring the label
    // up to date.
    advance(3600); // 14:00: 140 earned
    view->setCommandLine({"furrowkin"});
    ASSERT_TRUE(view->exportPreview(path("pet.png")));
    EXPECT_EQ(view->displayedSalaryLabel(), "已赚 140.00 rmb");
    EXPECT_EQ(view->lastSalaryRefreshDate(), wall);
}

TEST_F(PetPreviewTest, UnwritablePathLeavesNoFile) {
    view->setCommandLine({"furrowkin", "--impact"});
    // The parent directory is missing. The export has to fail rather than create it.
    const QString missing = path("no-such-dir/pet.png");
    EXPECT_FALSE(view->exportPreview(missing));
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(path("no-such-dir")));
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "no temporary file is left behind";
}

TEST_F(PetPreviewTest, ExportReplacesAnExistingFile) {
    const QString file = path("pet.png");
    {
        // The inner scope closes the file, which flushes the text to disk before the export opens
        // the same path.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a picture");
    }
    view->setCommandLine({"furrowkin"});
    ASSERT_TRUE(view->exportPreview(file));
    // The old text does not decode as an image, so a readable picture proves the content was
    // replaced.
    EXPECT_FALSE(QImage(file).isNull());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pet.png"});
}

TEST_F(PetPreviewTest, EmptyViewWritesNothing) {
    // With no area there is no picture to write, and the export must report that without creating
    // a file.
    view->resize(0, 0);
    view->setCommandLine({"furrowkin"});
    EXPECT_FALSE(view->exportPreview(path("pet.png")));
    EXPECT_FALSE(QFile::exists(path("pet.png")));
}

TEST_F(PetViewTest, SalaryRefreshCheckPassesAndRestoresTheClock) {
    view->setSalarySettings(SalarySettings{200, 540, 1080});
    // 13:30 is minute 810, half way from 540 to 1080, so the label stands at half of the 200.
    wall = novemberThirdOnePm + 1800; // 13:30
    ::testing::internal::CaptureStdout();
    // Output is captured around this call alone, and the exact match below fails on any extra line
    // as well as on a missing PASS.
    SalaryRefreshCheck::run(*view);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "PASS: salary didSet immediately refreshes with injected fixed Date\n");
    EXPECT_EQ(view->salarySettings(), (SalarySettings{200, 540, 1080}));
    // Reading the test's own clock again shows that the fixed date used by the check is no longer
    // in place.
    EXPECT_EQ(view->salaryNow(), wall);
    EXPECT_EQ(view->displayedSalaryLabel(), SalarySettings({200, 540, 1080}).label(wall));
    EXPECT_EQ(view->lastSalaryRefreshDate(), wall);
}

} // namespace
} // namespace furrowkin::test
