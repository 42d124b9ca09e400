/*
 * Counts the pet's redraws in memory and turns them into one JSON document. Redraws reach a single
 * process-wide counter through a static listener, which adds each one to the totals, a histogram
 * of pixel counts and a list of counts per second. The counter is built on first use from the
 * environment and writes its file when it is destroyed at exit. Signals take another way: they are
 * routed to a pipe and read from the event loop, where the file is written before the signal's
 * default action is raised. All times are seconds on the monotonic clock.
 */
#include "diagnostics/PaintStats.h"

#include "platform/posix/AtomicFile.h"
#include "platform/posix/SignalPipe.h"
#include "view/FarmerView.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace furrowkin {

namespace {

double clockSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// std::to_chars ignores the locale, so the decimal separator is a point, as JSON requires.
void appendNumber(std::string& out, double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    out.append(buffer.data(), result.ptr);
}

void appendInteger(std::string& out, std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

PaintStats& processCounter() {
    // Built on the first call and destroyed at normal exit, where the destructor writes the final
    // figures. The environment is therefore read once, and /proc only when counting is on.
    static PaintStats counter = [] {
        const char* path = std::getenv("FURROWKIN_PAINT_STATS");
        const bool on = path != nullptr && *path != '\0';
        return PaintStats(on ? std::string(path) : std::string(),
                          on ? PaintStats::processStartMonotonic() : 0.0);
    }();
    return counter;
}

/// Writes the figures on SIGUSR1, SIGTERM and SIGINT; the last two then end the process
/// as they would have.
void installSignalHandlers() {
    static bool installed = false;
    if (installed || QCoreApplication::instance() == nullptr)
        return;
    // Set before the routing is tried, so a failure is not tried again.
    installed = true;
    const int readEnd = posix::routeSignalsToPipe({SIGUSR1, SIGTERM, SIGINT});
    if (readEnd < 0)
        return;
    auto* notifier =
        new QSocketNotifier(readEnd, QSocketNotifier::Read, QCoreApplication::instance());
    // This runs in the event loop and not in a signal handler, so it may allocate memory and write
    // files. The loop drains signals that queued up before the notifier fired.
    QObject::connect(notifier, &QSocketNotifier::activated, [readEnd] {
        while (const auto number = posix::nextRoutedSignal(readEnd)) {
            PaintStats::writeNow();
            if (*number == SIGTERM || *number == SIGINT) {
                // Ends as the signal would have ended it, with the figures written.
                std::signal(*number, SIG_DFL);
                // With the default action restored, the raised signal ends the process without
                // running static destructors, so the figures have to be written before this.
                std::raise(*number);
            }
        }
    });
}

/// Hears the pet views' redraws for the process-wide counter.
class ViewListener final : public FarmerView::RedrawListener {
public:
    void redrawn(std::int64_t pixels) override { PaintStats::notePaint(pixels); }
    void shapesSent(std::uint64_t input, std::uint64_t bounding) override {
        PaintStats::noteShapes(input, bounding);
    }
};

} // namespace

void PaintStats::notePaint(std::int64_t pixels) {
    PaintStats& counter = processCounter();
    if (!counter.enabled())
        return;
    // note() raises the count, so this holds only before the first counted redraw. It must
    // therefore stand ahead of the call to note().
    if (counter.paints() == 0)
        installSignalHandlers();
    counter.note(monotonicNow(), pixels);
}

void PaintStats::noteShapes(std::uint64_t input, std::uint64_t bounding) {
    PaintStats& counter = processCounter();
    if (counter.enabled())
        counter.setShapes(input, bounding);
}

void PaintStats::listenToPetViews() {
    if (!processCounter().enabled())
        return;
    // Static, so that the address handed to the view class stays valid after this function
    // returns.
    static ViewListener listener;
    FarmerView::setRedrawListener(&listener);
}

void PaintStats::writeNow() {
    PaintStats& counter = processCounter();
    if (counter.enabled())
        counter.write(monotonicNow());
}

PaintStats::PaintStats(std::string path, double processStart)
    : m_path(std::move(path)), m_processStart(processStart) {
    if (enabled()) {
        m_histogram.assign(pixelBuckets, 0);
        // Room for the whole hour is taken at once, so growing the list while counting does not
        // reallocate it.
        m_perSecond.reserve(secondsKept);
    }
}

PaintStats::~PaintStats() {
    if (enabled())
        write(monotonicNow());
}

void PaintStats::note(double now, std::int64_t pixels) {
    // The count and the first moment are kept even with an empty path; the code after the check
    // needs the histogram, which is allocated only when a path is set.
    ++m_paints;
    if (!m_firstPaint)
        m_firstPaint = now;
    if (!enabled())
        return;
    m_pixels += pixels;
    // 1000 pixels fall into bucket 15 (1000 / 64), which covers 960 to 1023. From 131072 pixels
    // (2048 * 64) on, the last bucket, 2047, takes them, and a negative result is lifted to bucket
    // 0.
    const std::int64_t bucket = std::min<std::int64_t>(pixels / pixelBucket, pixelBuckets - 1);
    ++m_histogram[std::size_t(std::max<std::int64_t>(bucket, 0))];
    const double elapsed = now - m_processStart;
    // Redraws outside the first hour still count in the totals and the histogram, but not per
    // second.
    if (elapsed >= 0 && elapsed < secondsKept) {
        const auto second = static_cast<std::size_t>(elapsed);
        // Seconds without a redraw are filled with zeros: after a redraw at 2.9 s the list has 3
        // entries, and one at 5.2 s grows it to 6, with seconds 3 and 4 left at 0.
        if (m_perSecond.size() <= second)
            m_perSecond.resize(second + 1, 0);
        ++m_perSecond[second];
    }
}

std::int64_t PaintStats::pixelPercentile(double fraction) const {
    if (m_paints == 0 || m_histogram.empty())
        return 0;
    // The rank of the wanted redraw, rounded up: with 5 redraws and a fraction of 0.5 it is the
    // 3rd smallest. The answer is the upper edge of the bucket where the running count reaches
    // that rank, so bucket 15 reports 1024.
    const auto wanted = static_cast<std::int64_t>(std::ceil(fraction * double(m_paints)));
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < m_histogram.size(); ++i) {
        seen += m_histogram[i];
        // A rank of at least 1 keeps a fraction of 0 from stopping at an empty first bucket.
        if (seen >= std::max<std::int64_t>(wanted, 1))
            return std::int64_t(i + 1) * pixelBucket;
    }
    return std::int64_t(m_histogram.size()) * pixelBucket;
}

std::string PaintStats::document(double now) const {
    std::string out = "{\"paints\": ";
    appendInteger(out, m_paints);
    out += ", \"firstPaintMs\": ";
    // Before the first redraw both first-paint figures are null, which a reader can tell from a
    // redraw at time 0.
    if (m_firstPaint)
        appendNumber(out, (*m_firstPaint - m_processStart) * 1000.0, 1);
    else
        out += "null";
    out += ", \"firstPaintClock\": ";
    if (m_firstPaint)
        appendNumber(out, *m_firstPaint, 6);
    else
        out += "null";
    out += ", \"seconds\": ";
    appendNumber(out, now - m_processStart, 3);
    out += ", \"pixels\": ";
    appendInteger(out, m_pixels);
    out += ", \"pixelsMedian\": ";
    appendInteger(out, pixelPercentile(0.5));
    out += ", \"pixelsP90\": ";
    appendInteger(out, pixelPercentile(0.9));
    out += ", \"inputShapes\": ";
    appendInteger(out, std::int64_t(m_inputShapes));
    out += ", \"boundingShapes\": ";
    appendInteger(out, std::int64_t(m_boundingShapes));
    out += ", \"perSecond\": [";
    for (std::size_t i = 0; i < m_perSecond.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendInteger(out, m_perSecond[i]);
    }
    out += "]}\n";
    return out;
}

bool PaintStats::write(double now) const {
    if (!enabled())
        return false;
    // Through the program's one verified writer: a reader never sees half a file, and a
    // full disk keeps the previous figures rather than leaving an empty file.
    return AtomicFile::write(m_path, document(now)).has_value();
}

double PaintStats::monotonicNow() {
    return clockSeconds(CLOCK_MONOTONIC);
}

double PaintStats::processStartMonotonic() {
    const double monotonic = monotonicNow();
    std::ifstream file("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The command name (field 2) sits in parentheses and may hold blanks; the start
    // time is field 22, the 20th after the closing parenthesis, in clock ticks since boot.
    const auto close = stat.rfind(')');
    // The last parenthesis is the one sought, because the command name may contain one itself. An
    // unreadable file gives an empty string and ends here too, with the current time as the start.
    if (close == std::string::npos)
        return monotonic;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    long long ticks = 0;
    const auto parsed = std::from_chars(field.data(), field.data() + field.size(), ticks);
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (parsed.ec != std::errc() || ticksPerSecond <= 0)
        return monotonic;
    // The start time is counted on the boot clock, which also runs during suspend.
    const double boot = clockSeconds(CLOCK_BOOTTIME);
    const double startBoot = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
    // The age of the process is taken on the boot clock and subtracted from the monotonic time.
    // With 129000 ticks at 100 per second the start is 1290 s after boot; if the boot clock reads
    // 1300 and the monotonic one 1000, the process is 10 s old and began at 990.
    return monotonic - (boot - startBoot);
}

} // namespace furrowkin
