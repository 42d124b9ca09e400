#pragma once

#include <QStringList>
#include <optional>

class QString;
class QWidget;

namespace furrowkin {

/// The still picture of the pet written for a preview.
struct PreviewExport {
    /// The moment the pet is frozen at.
    struct Moment {
        bool impact = false;                  ///< the hoe's strike with its reward
        std::optional<double> fishingElapsed; ///< seconds into the fishing cycle, at least 0
    };
    /// The moment the arguments choose: "--impact", and "--fishing-elapsed N" with N a
    /// finite decimal (negative ones count as 0; others are ignored).
    static Moment momentOf(const QStringList& arguments);
    /// Renders the view's own draw pass, without a window background so that the
    /// picture keeps the pet's transparency, into an image of its size in points and
    /// writes it as a PNG to `path`, atomically. False when nothing was written.
    static bool write(QWidget& view, const QString& path);
};

} // namespace furrowkin
