#pragma once

#include "model/SalarySettings.h"
#include "platform/qt/WindowFacts.h"
#include "view/FarmerView.h"

#include <QImage>
#include <QRegion>
#include <gtest/gtest.h>
#include <memory>

namespace furrowkin::test {

/// Window facts a test sets by hand; records what the view asked of the window.
class FakeWindowFacts final : public WindowFacts {
public:
    bool window = true;
    bool visible = true;
    bool hidden = false;
    int contentSizeCalls = 0;
    QSize contentSize;
    int drags = 0;

    bool hasWindow(const QWidget&) const override { return window; }
    bool isWindowVisible(const QWidget&) const override { return window && visible; }
    bool isApplicationHidden() const override { return hidden; }
    void setContentSize(QWidget&, QSize size) override {
        ++contentSizeCalls;
        contentSize = size;
    }
    bool startWindowDrag(QWidget&) override {
        ++drags;
        return true;
    }
};

/// The view rendered whole into a transparent view-sized image (ARGB32 premultiplied):
/// the frame as it was last recorded, as an exposure or a grab shows it.
inline QImage wholeRender(FarmerView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

/// 2026-11-03 13:00:00 Beijing time.
inline constexpr Instant novemberThirdOnePm = 1793682000.0;

/// A pet view on hand-driven clocks and window facts. Both scene clocks are restarted
/// on the fake time base, so elapsed times are exactly what the test adds.
class PetViewTest : public ::testing::Test {
protected:
    FakeWindowFacts facts;
    double uptime = 1000.0;
    Instant wall = novemberThirdOnePm;
    std::unique_ptr<FarmerView> view;

    void SetUp() override { view = makeView(SalarySettings::default_); }

    std::unique_ptr<FarmerView> makeView(const SalarySettings& settings,
                                         std::string_view style = "farm") {
        auto made = std::make_unique<FarmerView>(QRect(0, 0, 260, 250), settings);
        made->setWindowFacts(facts);
        made->setUptimeProvider([this] { return uptime; });
        made->setWallClock([this] { return wall; });
        made->setSalaryDateProvider([this] { return wall; });
        made->setSelectedStyle(style);
        made->setSalarySettings(settings);
        return made;
    }

    /// Moves both clocks on by the same number of seconds.
    void advance(double seconds) {
        uptime += seconds;
        wall += seconds;
    }
};

} // namespace furrowkin::test
