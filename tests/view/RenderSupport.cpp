/*
 * Turns what the pet painter draws into values a test can compare. Recorded calls are filtered and
 * reduced to grid cells and packed RGB numbers, while renderPet paints real pixels that
 * cellPicture reads back as letters. Both routes share the CellCanvas geometry and the 0xRRGGBB
 * form of a colour. The states passed to the painter are built here from a frame or an elapsed
 * time, and a global test environment provides the Qt application that painting relies on.
 */
#include "RenderSupport.h"

#include "platform/qt/QPainterSurface.h"
#include "view/CellCanvas.h"
#include "view/PetPainter.h"

#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace furrowkin::test {
namespace {

/// Fonts and images need a QGuiApplication for the whole run.
class GuiEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // These are static because QGuiApplication keeps referring to argc and argv for as long as
        // it exists, which is longer than this call.
        static int argc = 1;
        static char name[] = "render_tests";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an existing one is left in place.
        if (QCoreApplication::instance() == nullptr)
            m_app = new QGuiApplication(argc, argv);
    }

private:
    QGuiApplication* m_app = nullptr; // lives until the process ends
};

// Registration happens during static initialisation, before the tests run, and GoogleTest then
// owns the environment.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Rounds to the nearest byte instead of truncating: 0.5 gives 127.5 and so 128.
int toByte(double fraction) {
    return int(std::lround(fraction * 255));
}

} // namespace

std::uint32_t valueOf(const Rgba& color) {
    return std::uint32_t(toByte(color.r) << 16 | toByte(color.g) << 8 | toByte(color.b));
}

Cell cellOf(const RectF& rect) {
    const double x = (rect.x - CellCanvas::originX) / CellCanvas::cellSize;
    const double y = (rect.y - CellCanvas::originY) / CellCanvas::cellSize;
    // A fill off the grid fails the test but still returns the truncated cell, so the caller
    // carries on.
    EXPECT_EQ(x, std::floor(x)) << "fill off the cell grid";
    EXPECT_EQ(y, std::floor(y)) << "fill off the cell grid";
    return {int(x), int(y)};
}

std::vector<Cell> fillsOf(const RecordingSurface& surface, std::uint32_t value) {
    std::vector<Cell> cells;
    for (const auto& call : surface.calls()) {
        // Only fully opaque fills count, since valueOf drops alpha and a translucent fill would
        // otherwise match the same value.
        if (call.kind == RecordingSurface::Call::Kind::fill && call.color.a == 1 &&
            valueOf(call.color) == value)
            cells.push_back(cellOf(call.rect));
    }
    return cells;
}

std::map<std::pair<int, int>, std::uint32_t> coveredCells(const RecordingSurface& surface) {
    std::map<std::pair<int, int>, std::uint32_t> cells;
    for (const auto& call : surface.calls()) {
        // Alpha is not looked at from here on: a translucent fill replaces the cell's value with
        // its own colour, unblended.
        if (call.kind != RecordingSurface::Call::Kind::fill)
            continue;
        const Cell origin = cellOf(call.rect);
        // Only whole cells count: a fill 2.5 cells wide covers two columns.
        const int columns = int(call.rect.width / CellCanvas::cellSize);
        const int rows = int(call.rect.height / CellCanvas::cellSize);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                cells[{origin.x + x, origin.y + y}] = valueOf(call.color);
    }
    return cells;
}

std::vector<RecordingSurface::Call> textCalls(const RecordingSurface& surface) {
    std::vector<RecordingSurface::Call> texts;
    for (const auto& call : surface.calls()) {
        if (call.kind == RecordingSurface::Call::Kind::text)
            texts.push_back(call);
    }
    return texts;
}

PetState farmState(std::int64_t frame, std::optional<double> feedbackAge) {
    PetState state;
    state.amount = "已赚 123.45 rmb";
    state.frameIndex = frame;
    state.feedbackAge = feedbackAge;
    return state;
}

PetState fishingState(double elapsed) {
    PetState state;
    state.amount = "已赚 123.45 rmb";
    state.fishing = true;
    state.fishingSample = FishingSample(elapsed);
    state.feedbackAge = state.fishingSample.rewardAge();
    return state;
}

QImage renderPet(const PetState& state, bool cacheTextLayers, int width, int height,
                 bool batchFills) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it must be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QPainterSurface surface(painter, width, height);
    surface.setTextLayerCaching(cacheTextLayers);
    surface.setFillBatching(batchFills);
    paintPet(surface, state);
    // Fills collected by batching must reach the image before it is returned.
    surface.flush();
    return image;
}

std::vector<std::string> cellPicture(const QImage& image, int cellX, int cellY, int columns,
                                     int rows, const std::map<std::uint32_t, char>& legend) {
    std::vector<std::string> picture;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < columns; ++c) {
            const RectF cell = CellCanvas::cellRect(cellX + c, cellY + r);
            // The region must lie inside the image, because QImage::pixel gives no meaningful
            // colour outside it.
            const QRgb pixel = image.pixel(int(cell.x) + 1, int(cell.y) + 1);
            if (qAlpha(pixel) == 0) {
                line += ' ';
                continue;
            }
            const auto found = legend.find(pixel & 0xFFFFFFu);
            // A partly transparent pixel reads as '?' even if its colour seems to fit, as its
            // channels are premultiplied.
            line += (qAlpha(pixel) == 255 && found != legend.end()) ? found->second : '?';
        }
        picture.push_back(line);
    }
    return picture;
}

} // namespace furrowkin::test
