#pragma once

#include <QIcon>
#include <QImage>
#include <array>

namespace furrowkin {

/// The application icon: the farmer's straw hat and head, drawn with the program's own
/// cell canvas and sprites. The build writes it into the hicolor icon theme
/// (tools/make_icons.cpp) and the program gives it to every window it opens, so the
/// launcher, the taskbar and the window decorations show the same picture.
class ApplicationIcon {
public:
    /// The icon's name in the icon theme, and the desktop entry's base name.
    static constexpr const char* name = "com.plotbench.furrowkin";
    /// The square sizes in pixels the icon is drawn at.
    static constexpr std::array<int, 6> sizes{16, 32, 48, 64, 128, 256};

    /// The icon at `size` x `size` pixels (ARGB32): the head where it fits at one pixel
    /// per cell or more, below that a head trimmed to 14 x 14 cells, enlarged by the
    /// largest whole factor that leaves a margin of size / 16 pixels (at least one) all
    /// round, and centred on transparency. Whole factors keep every cell a crisp square.
    static QImage image(int size);

    /// The art of the large icons at one pixel per cell (ARGB32), trimmed to the columns it
    /// paints: what the scalable icon is drawn from.
    static QImage cells();

    /// Every size of `image` in one icon, each drawn when it is asked for and not kept:
    /// `availableSizes` lists `sizes`, and a pixmap of a listed size has exactly the
    /// pixels of `image`. Needs a QGuiApplication.
    static QIcon icon();
};

} // namespace furrowkin
