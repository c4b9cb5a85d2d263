// A picture made into a zoomable pyramid as its rows come: the picture
// itself, then each level half the one above it (a 2 × 2 box average), each
// cut into square tiles. Every level holds only the row of tiles it is
// filling, so a picture of any size takes a memory that grows with its width
// alone; each row of tiles is handed on as soon as its last pixel row is in,
// every tile a picture of its own.
//
// All calls come from the thread that decodes; the hand-over is called there too.
#pragma once

#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qelvar {

// How a picture's levels are sized and tiled.
struct PyramidShape {
    std::uint32_t tileSize = 256;
    // Every tile reaches this many pixels into its neighbours, on inner
    // edges only; must be smaller than the tile size.
    std::uint32_t overlap = 0;
    // Halving an odd size keeps the last column (or row), averaged on its
    // own; otherwise it is dropped.
    bool roundUp = true;
    int levels = 1;  // the picture itself and levels - 1 halvings
};

struct LevelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const LevelSize&, const LevelSize&) = default;
};

// Each level's size, from the picture's own (level 0) down.
std::vector<LevelSize> PyramidLevelSizes(std::uint32_t width, std::uint32_t height, const PyramidShape& shape);

// The tiles of one level along one side: ceil(side / tile).
inline std::uint32_t TileCount(std::uint32_t side, std::uint32_t tileSize) {
    return side == 0 ? 0 : (side - 1) / tileSize + 1;
}

// The pixels tile `index` along a side of `side` pixels covers, its overlap included.
struct TileSpan {
    std::uint32_t begin = 0, end = 0;
};
TileSpan TileSpanOf(std::uint32_t index, std::uint32_t side, const PyramidShape& shape);

struct PyramidTile {
    int level = 0;  // 0: the picture itself
    std::uint32_t column = 0, row = 0;
    // The tile's pixels: 24 bits, with an alpha plane when the picture has
    // one, and the picture's resolution and colour profile.
    std::shared_ptr<const kit::Picture> band;
    kit::Box box;  // the whole of band
};

class PyramidCut final : public kit::RowStream {
public:
    // Answers false to stop the cut (a tile that could not be written).
    using Hand = std::function<bool(const PyramidTile& tile)>;
    // The shape for a picture of this size, once it is known.
    using ShapeFor = std::function<PyramidShape(std::uint32_t width, std::uint32_t height)>;

    PyramidCut(ShapeFor shapeFor, Hand hand, const std::atomic<bool>& stop);
    ~PyramidCut() override;

    Answer begin(const Layout& layout) override;
    bool row(std::uint32_t y, const kit::PictureView& row) override;

    // A picture held whole, handed over row by row.
    void cutWhole(const kit::Picture& picture);

    bool complete() const { return m_height != 0 && m_rowsIn == m_height; }
    bool stopped() const { return m_stopped; }
    // Why the rows could not be taken; empty if they could.
    const std::string& failure() const { return m_failure; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    const PyramidShape& shape() const { return m_shape; }

private:
    struct Level;
    bool fail(const std::string& why);
    bool put(int level, std::uint32_t y);
    bool handRow(int level);
    bool newBand(Level& level);

    ShapeFor m_shapeFor;
    Hand m_hand;
    const std::atomic<bool>& m_stop;
    PyramidShape m_shape;
    std::uint32_t m_width = 0, m_height = 0, m_rowsIn = 0;
    bool m_withAlpha = false;
    bool m_stopped = false;
    std::string m_failure;
    std::vector<Level> m_levels;
    kit::Picture m_settings;  // resolution and profile for every band
};

}  // namespace qelvar
