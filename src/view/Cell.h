#pragma once

namespace furrowkin {

/// A cell of the 3 x 3 point grid that the scenes are drawn on.
struct Cell {
    int x = 0;
    int y = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

} // namespace furrowkin
