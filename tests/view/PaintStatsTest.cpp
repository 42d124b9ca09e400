/*
 * Tests the paint counter through the JSON file it leaves on disk, feeding it invented clock
 * readings so that no test waits for real time. Each fixture test gets an empty scratch directory,
 * passes times in seconds to note() or write(), then parses the file again. Inner scopes matter:
 * closing one destroys the counter, and its last write happens there. Only the final test reads
 * the real clocks.
 */
#include "view/PaintStats.h"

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
        // The process id keeps test processes running side by side apart; leftovers under a reused
        // id are removed before the directory is made.
        dir = fs::temp_directory_path() / ("paintstats-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "stats.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    nlohmann::json read() const {
        std::ifstream in(path);
        // parse() throws on a missing, empty or cut-off file, which fails the test.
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
    // Checked after the scope closes, so a file written on destruction would be noticed too.
    EXPECT_TRUE(fs::is_empty(dir));
}

// The file is rewritten at the first paint of every new second of the process and
// at the end, and always holds whole, parseable figures counted from the process start.
TEST_F(PaintStatsTest, RewritesOncePerSecondAndAtTheEnd) {
    {
        PaintStats stats(path.string(), 100.0);
        stats.note(100.25);
        auto first = read();
        EXPECT_EQ(first["paints"], 1);
        EXPECT_DOUBLE_EQ(first["firstPaintMs"].get<double>(), 250.0);
        EXPECT_NEAR(first["firstPaintClock"].get<double>(), 100.25, 1e-6);

        stats.note(100.5);
        stats.note(100.9);
        // 100.5 and 100.9 are still in second 0 after the start at 100.0, so the file lags behind
        // the three paints counted.
        EXPECT_EQ(read()["paints"], 1) << "no rewrite within the same second";

        // 1.1 s after the start is second 1: the rewrite also brings in the two paints held back.
        stats.note(101.1);
        auto second = read();
        EXPECT_EQ(second["paints"], 4);
        EXPECT_DOUBLE_EQ(second["firstPaintMs"].get<double>(), 250.0);
        EXPECT_NEAR(second["seconds"].get<double>(), 1.1, 1e-9);

        stats.note(101.2);
        EXPECT_EQ(stats.paints(), 5);
    }
    EXPECT_EQ(read()["paints"], 5) << "the final figures are written at the end";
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
    // The parent directory doesn't exist, and the two paints fall in different seconds, so failing
    // to write must not disturb the count.
    PaintStats stats((dir / "missing" / "stats.json").string(), 0.0);
    stats.note(0.5);
    stats.note(1.5);
    EXPECT_EQ(stats.paints(), 2);
    EXPECT_FALSE(stats.write(2.0));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(PaintStatsClock, ProcessStartIsRecentAndInThePast) {
    // Both values must come from the same monotonic clock for their difference to mean anything.
    const double start = PaintStats::processStartMonotonic();
    const double now = PaintStats::monotonicNow();
    EXPECT_LE(start, now + 0.02); // the start time has a resolution of one clock tick
    EXPECT_LT(now - start, 60.0); // this test process started moments ago
}

} // namespace
} // namespace furrowkin
