#pragma once

#include "platform/core/RecordingSurface.h"
#include "view/Cell.h"
#include "view/PetState.h"

#include <QImage>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace furrowkin::test {

/// The colour value of an opaque recorded colour.
std::uint32_t valueOf(const Rgba& color);

/// The top-left cell of a fill on the cell grid (the fill must lie on it).
Cell cellOf(const RectF& rect);

/// The fills of one colour value, in drawing order, as their top-left cells.
std::vector<Cell> fillsOf(const RecordingSurface& surface, std::uint32_t value);

/// The cells the fills cover, each with the colour value drawn last over it.
std::map<std::pair<int, int>, std::uint32_t> coveredCells(const RecordingSurface& surface);

/// The recorded text calls, in order.
std::vector<RecordingSurface::Call> textCalls(const RecordingSurface& surface);

/// A farm state at a frame, optionally with a running reward.
PetState farmState(std::int64_t frame, std::optional<double> feedbackAge = std::nullopt);
/// A fishing state at an elapsed time; the reward age is the sample's.
PetState fishingState(double elapsed);

/// The whole draw pass into a transparent view-sized image (ARGB32 premultiplied), with
/// or without the pre-rendered label and the collected fills.
QImage renderPet(const PetState& state, bool cacheTextLayers = true, int width = 260,
                 int height = 250, bool batchFills = true);

/// Reads a region of cells from an image as rows of letters: each cell's centre pixel
/// is looked up in the legend (colour value to letter); transparent reads as ' ' and any
/// other colour as '?'.
std::vector<std::string> cellPicture(const QImage& image, int cellX, int cellY, int columns,
                                     int rows, const std::map<std::uint32_t, char>& legend);

} // namespace furrowkin::test
