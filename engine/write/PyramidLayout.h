// Where a pyramid's tiles go and what describes them, for each layout the
// zoomable viewers read:
//  - DeepZoom: NAME.dzi and NAME_files/LEVEL/COLUMN_ROW.EXT, level 0 one
//    pixel, the last the picture itself; tiles overlap on inner edges.
//  - IIIF Image API 2 and 3, level 0 (static files): NAME/info.json and the
//    tiles at NAME/X,Y,W,H/SIZE/0/default.EXT, at scale factors 1, 2, 4...
//  - Zoomify: NAME/ImageProperties.xml and NAME/TileGroupN/Z-X-Y.EXT, the
//    tiles numbered from the smallest tier up, 256 to a group.
//  - map tiles: NAME/Z/X/Y.EXT, zoom 0 one tile, the picture at the top
//    left of its square and the edge tiles padded to full size.
#pragma once

#include "engine/cut/Pyramid.h"
#include "engine/job/CutJob.h"
#include "engine/plan/PieceNames.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelvar {

// The levels of a picture of this size in this layout.
PyramidShape PyramidShapeFor(PyramidKind kind, std::uint32_t tileSize, std::uint32_t overlap, std::uint32_t width,
                             std::uint32_t height);

// The name the pyramid of picture `picture` takes: the source's own name
// without its extension in a keep-name run, else the prefix and the number.
std::string PyramidName(const CutJob& job, const NameWidths& widths, std::int64_t picture,
                        const std::string& sourcePath);

struct PyramidLayout {
    PyramidKind kind = PyramidKind::DeepZoom;
    std::string name;
    std::string extension;  // of the tiles, without its dot
    std::string iiifId;     // the base of the identifier; empty: the name alone
    std::uint32_t width = 0, height = 0;
    PyramidShape shape;

    // What the pyramid puts beside the other outputs, in the order they are
    // put in place: the last is what a viewer opens, so it comes once all
    // the rest is there.
    std::vector<std::string> entries() const;
    // The folders the tiles go into, parents first.
    std::vector<std::string> folders() const;
    // The files tile (level, column, row) of `tileWidth` × `tileHeight`
    // pixels is written to; IIIF tiles that viewers also ask for under
    // another name go to that one too.
    std::vector<std::string> tilePaths(int level, std::uint32_t column, std::uint32_t row, std::uint32_t tileWidth,
                                       std::uint32_t tileHeight) const;
    // The describing files, as paths and contents.
    std::vector<std::pair<std::string, std::string>> descriptors() const;
    // Map tiles are always full squares.
    bool padsTiles() const { return kind == PyramidKind::Xyz; }
};

}  // namespace qelvar
