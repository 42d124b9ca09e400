#pragma once

#include <QRect>
#include <string>
#include <string_view>

namespace furrowkin {

/// Which part of the pet window a redraw has to repaint. The label and the badge depend
/// only on the label text and the view's width; everything else a scene draws (its art,
/// the rising coin and "+1") stays inside a fixed box per scene, whatever the moment.
/// So while the scene, the text and the width stay those of the previous request, only
/// the scene's box can differ from what the window already shows; any other change
/// repaints the whole view. Qt merges the requests until the next paint, and the
/// toolkit clears, repaints and sends to the X server only the merged region.
class RedrawRegion {
public:
    /// The box every drawing of a scene (cells, coin and "+1" with their glyph ink) lies
    /// in, in view points.
    static QRect sceneBox(bool fishing);

    /// The rectangle to repaint for a request with this scene, text and view size; a null
    /// rectangle means the whole view. Remembers them for the next request.
    QRect next(bool fishing, std::string_view amount, QSize viewSize);

    /// Forgets the previous request, so that the next one repaints the whole view.
    void reset() { m_valid = false; }

private:
    bool m_valid = false;
    bool m_fishing = false;
    QSize m_size;
    std::string m_amount;
};

} // namespace furrowkin
