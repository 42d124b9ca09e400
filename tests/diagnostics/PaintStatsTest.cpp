#include "diagnostics/PaintStats.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace furrowkin {
namespace {

namespace fs = std::filesystem;

class PaintStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("paintstats-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "stats.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    nlohmann::json read() const {
        std::ifstream in(path);
        return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    fs::path dir;
    fs::path path;
};

TEST_F(PaintStatsTest, OffWritesNothing) {
    {
        PaintStats stats("", 100.0);
        EXPECT_FALSE(stats.enabled());
        stats.note(100.5);
        stats.note(102.5);
        EXPECT_FALSE(stats.write(103.0));
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

// Nothing is written while the pet paints; the figures, counted from the process
// start, are written once at the end, with the redraws of every second and the pixels
// per redraw.
TEST_F(PaintStatsTest, KeepsCountsInMemoryAndWritesAtTheEnd) {
    {
        PaintStats stats(path.string(), 100.0);
        stats.note(100.25, 1000);
        stats.note(100.5, 1100);
        stats.note(100.9, 1200);
        stats.note(101.1, 20000);
        stats.note(102.2, 900);
        stats.setShapes(2, 4);
        EXPECT_FALSE(fs::exists(path)) << "no write while painting";
        EXPECT_EQ(stats.paints(), 5);
    }
    const auto doc = read();
    EXPECT_EQ(doc["paints"], 5);
    EXPECT_DOUBLE_EQ(doc["firstPaintMs"].get<double>(), 250.0);
    EXPECT_NEAR(doc["firstPaintClock"].get<double>(), 100.25, 1e-6);
    EXPECT_EQ(doc["perSecond"], nlohmann::json::array({3, 1, 1}));
    EXPECT_EQ(doc["pixels"], 24200);
    // Buckets of 64 pixels: the median redraw is the 1100-pixel one (bucket 17, up to
    // 1152), the 90th percentile the largest.
    EXPECT_EQ(doc["pixelsMedian"], 1152);
    EXPECT_EQ(doc["pixelsP90"], 20032);
    EXPECT_EQ(doc["inputShapes"], 2);
    EXPECT_EQ(doc["boundingShapes"], 4);
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(PaintStatsTest, NoPaintYetReadsAsNull) {
    PaintStats stats(path.string(), 10.0);
    ASSERT_TRUE(stats.write(12.0));
    auto doc = read();
    EXPECT_EQ(doc["paints"], 0);
    EXPECT_TRUE(doc["firstPaintMs"].is_null());
    EXPECT_DOUBLE_EQ(doc["seconds"].get<double>(), 2.0);
}

TEST_F(PaintStatsTest, UnwritablePathKeepsCounting) {
    PaintStats stats((dir / "missing" / "stats.json").string(), 0.0);
    stats.note(0.5);
    stats.note(1.5);
    EXPECT_EQ(stats.paints(), 2);
    EXPECT_FALSE(stats.write(2.0));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

/// Counts two redraws on the process-wide counter writing to `file`, then receives
/// SIGTERM from its own event loop.
[[noreturn]] void paintThenTerminate(const std::string& file) {
    ::setenv("FURROWKIN_PAINT_STATS", file.c_str(), 1);
    int argc = 1;
    char name[] = "paintstats";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    PaintStats::notePaint(500);
    PaintStats::notePaint(700);
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    app.exec();
    std::exit(3); // not reached: the signal ends the process
}

// A measuring script stops the pet with SIGTERM: the figures are written, and the
// process still ends by that signal.
TEST_F(PaintStatsTest, TerminationWritesTheFiguresAndStillEndsTheProcess) {
    EXPECT_EXIT(paintThenTerminate(path.string()), testing::KilledBySignal(SIGTERM), "");
    const auto doc = read();
    EXPECT_EQ(doc["paints"], 2);
    EXPECT_EQ(doc["pixels"], 1200);
}

TEST(PaintStatsClock, ProcessStartIsRecentAndInThePast) {
    const double start = PaintStats::processStartMonotonic();
    const double now = PaintStats::monotonicNow();
    EXPECT_LE(start, now + 0.02); // the start time has a resolution of one clock tick
    EXPECT_LT(now - start, 60.0); // this test process started moments ago
}

} // namespace
} // namespace furrowkin
