#pragma once

#include "platform/FramePresenter.h"

#include <QRect>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

class QImage;

namespace furrowkin {

/// The changed parts of frames that recur, kept so that a recurring step of an
/// animation is copied into the frame instead of recorded, compared and painted again.
///
/// An entry is found by the picture on screen before the step (a scene key), the
/// picture after it and the rendition, and holds the step's changed rectangles (device
/// pixels) with their finished pixels. A scene key names a picture of the scene alone;
/// what the key does not decide (the label) lies outside every kept rectangle, which the
/// view checks when it keeps and when it replays an entry. Entries hold no pixels of a
/// frame of another size: the view clears the cache when its frame changes size.
class ReplayCache {
public:
    using Step = FrameStep; ///< scene keys before and after, in a rendition
    struct Entry {
        std::vector<QRect> parts;          ///< device pixels
        std::vector<std::uint32_t> pixels; ///< the parts' rows, one after another, as runs
    };

    /// The most bytes kept; past it the cache starts again empty.
    static constexpr std::size_t budgetBytes = 4 * 1024 * 1024;

    const Entry* find(const Step& step) const;
    /// Keeps the given parts of the frame as the pixels of `step`.
    void keep(const Step& step, const QImage& frame, std::span<const QRect> parts);
    /// Copies an entry's pixels into the frame (of the size the entry was kept from).
    static void apply(const Entry& entry, QImage& frame);
    void clear();

    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_entries.size(); }

private:
    std::unordered_map<Step, Entry, FrameStepHash> m_entries;
    std::size_t m_bytes = 0;
};

} // namespace furrowkin
