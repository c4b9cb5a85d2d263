/*
 * For each pyramid layout, works out how many levels a picture has, which folders and file paths
 * its tiles take, and the text of its describing files. PyramidShapeFor fixes the level count
 * once. The other methods recompute per-level sizes from width, height and that shape through
 * PyramidLevelSizes, so the same shape must be used throughout. Internally level 0 is the
 * full-size picture and level n has scale factor 2^n, as the IIIF paths show. The DeepZoom,
 * Zoomify and map-tile paths number levels as levels − 1 − level, so their zoom 0 is the smallest.
 * Zoomify tile numbers and group folders both come from tile counts summed over all levels.
 */
#include "engine/write/PyramidLayout.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace qelvar {

namespace {

// Halvings until the side fits in one tile: the smallest n with side ≤ tile × 2^n.
int halvingsToFit(std::uint64_t side, std::uint64_t tile) {
    // Example: side 1000 and tile 256. 256 and 512 are below 1000 but 1024 is not, so n is 2. A
    // zero tile would never end the loop; the callers in this file pass at least 1.
    int n = 0;
    while ((tile << n) < side) ++n;
    return n;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Escapes only the characters that would end or break a double-quoted attribute value; '>' and
// apostrophes are legal there and stay as they are.
std::string xmlAttribute(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

PyramidShape PyramidShapeFor(PyramidKind kind, std::uint32_t tileSize, std::uint32_t overlap, std::uint32_t width,
                             std::uint32_t height) {
    PyramidShape shape;
    // Raising a zero tile size to 1 keeps halvingsToFit from looping forever.
    shape.tileSize = std::max<std::uint32_t>(tileSize, 1);
    shape.overlap = kind == PyramidKind::DeepZoom ? overlap : 0;
    const std::uint64_t side = std::max(width, height);
    switch (kind) {
    case PyramidKind::DeepZoom:
        // Down to a single pixel.
        shape.levels = halvingsToFit(side, 1) + 1;
        break;
    case PyramidKind::Zoomify: {
        // Zoomify's viewers size each tier by halving and rounding down, so
        // the tiles are made from those sizes.
        shape.roundUp = false;
        std::uint64_t w = width, h = height;
        shape.levels = 1;
        // Example: 1000×600 with 256-pixel tiles goes to 500×300 and then 250×150, which fits, so
        // there are 3 levels.
        while (w > shape.tileSize || h > shape.tileSize) {
            w /= 2, h /= 2;
            ++shape.levels;
        }
        break;
    }
    default:
        // Down to the level that fits in one tile: for map tiles the
        // smallest power of two of tiles that covers the picture.
        shape.levels = halvingsToFit(side, shape.tileSize) + 1;
        break;
    }
    return shape;
}

std::string PyramidName(const CutJob& job, const NameWidths& widths, std::int64_t picture,
                        const std::string& sourcePath) {
    // A keep-name run ignores the picture number and the widths.
    if (job.naming == NamingMode::KeepName) return KeepNameStem(sourcePath);
    const std::string digits = std::to_string(picture);
    // The width asked for is never less than the number's own digit count. Example: widths.picture
    // 3 and picture 7 ask FitDigits for "7" at width 3.
    return job.prefix + FitDigits(digits, std::max(widths.picture, digits.size()));
}

std::vector<std::string> PyramidLayout::entries() const {
    // The .dzi comes last so the file a viewer opens appears only after the tiles folder is in
    // place.
    if (kind == PyramidKind::DeepZoom) return {name + "_files", name + ".dzi"};
    return {name};
}

std::vector<std::string> PyramidLayout::folders() const {
    std::vector<std::string> out;
    const std::vector<LevelSize> sizes = PyramidLevelSizes(width, height, shape);
    const int levels = shape.levels;
    switch (kind) {
    case PyramidKind::DeepZoom:
        out.push_back(name + "_files");
        // Folder numbers are flipped. With 11 levels, level 0 (full size) goes in folder 10.
        for (int level = 0; level < levels; ++level) out.push_back(name + "_files/" + number(levels - 1 - level));
        break;
    case PyramidKind::Zoomify: {
        std::uint64_t tiles = 0;
        for (const LevelSize& s : sizes)
            tiles += std::uint64_t(TileCount(s.width, shape.tileSize)) * TileCount(s.height, shape.tileSize);
        out.push_back(name);
        // There is one TileGroup per 256 tiles, rounded up: 300 tiles give TileGroup0 and
        // TileGroup1, and no tiles give only the name folder.
        for (std::uint64_t group = 0; group * 256 < tiles; ++group) out.push_back(name + "/TileGroup" + number(group));
        break;
    }
    case PyramidKind::Xyz:
        out.push_back(name);
        for (int level = 0; level < levels; ++level) {
            const std::string zoom = name + "/" + number(levels - 1 - level);
            out.push_back(zoom);
            // The path is Z/X/Y, so every tile column of every zoom needs its own folder.
            for (std::uint32_t x = 0; x < TileCount(sizes[std::size_t(level)].width, shape.tileSize); ++x)
                out.push_back(zoom + "/" + number(x));
        }
        break;
    default:
        // An IIIF tile's folders are its own; they are made as it is written.
        out.push_back(name);
        break;
    }
    return out;
}

std::vector<std::string> PyramidLayout::tilePaths(int level, std::uint32_t column, std::uint32_t row,
                                                  std::uint32_t tileWidth, std::uint32_t tileHeight) const {
    const std::string ext = "." + extension;
    const std::uint64_t t = shape.tileSize;
    switch (kind) {
    case PyramidKind::DeepZoom:
        return {name + "_files/" + number(shape.levels - 1 - level) + "/" + number(column) + "_" + number(row) + ext};
    case PyramidKind::Xyz:
        return {name + "/" + number(shape.levels - 1 - level) + "/" + number(column) + "/" + number(row) + ext};
    case PyramidKind::Zoomify: {
        // Tiles are counted from the smallest tier up, row by row.
        const std::vector<LevelSize> sizes = PyramidLevelSizes(width, height, shape);
        std::uint64_t index = 0;
        for (int l = shape.levels - 1; l > level; --l)
            index += std::uint64_t(TileCount(sizes[std::size_t(l)].width, shape.tileSize)) *
                     TileCount(sizes[std::size_t(l)].height, shape.tileSize);
        // Example: if the two smaller tiers hold 1 and 4 tiles and this tier is 4 tiles wide, tile
        // (1, 1) gets index 1 + 4 + 1×4 + 1 = 10 and goes in TileGroup0.
        index += std::uint64_t(row) * TileCount(sizes[std::size_t(level)].width, shape.tileSize) + column;
        return {name + "/TileGroup" + number(index / 256) + "/" + number(shape.levels - 1 - level) + "-" +
                number(column) + "-" + number(row) + ext};
    }
    default: break;
    }
    // IIIF: the region in the picture's own pixels, and the size it is scaled to.
    const bool v3 = kind == PyramidKind::Iiif3;
    const std::uint64_t scale = std::uint64_t(1) << level;
    const std::uint64_t x = column * t * scale, y = row * t * scale;
    // Edge tiles are cut at the picture's edge. Example: width 1000, tile 256, level 1 (scale 2),
    // column 1 gives x = 512 and w = min(512, 488) = 488.
    const std::uint64_t w = std::min<std::uint64_t>(t * scale, width - x);
    const std::uint64_t h = std::min<std::uint64_t>(t * scale, height - y);
    const std::string file = "/0/default" + ext;
    const auto sizeText = [&](std::uint64_t sw, std::uint64_t sh) {
        // A size equal to the full width becomes "full" in version 2. In version 3 it becomes
        // "max", and only when the height matches too.
        if (sw == width && (!v3 || sh == height)) return std::string(v3 ? "max" : "full");
        return v3 ? number(sw) + "," + number(sh) : number(sw) + ",";
    };
    // The set drops names that come out the same, and its order, not insertion order, is the order
    // returned.
    std::set<std::string> paths;
    const std::string region = number(x) + "," + number(y) + "," + number(w) + "," + number(h);
    paths.insert(name + "/" + region + "/" +
                 (v3 ? number(tileWidth) + "," + number(tileHeight) : number(tileWidth) + ",") + file);
    // The names viewers ask for: "full" for a region that is the whole
    // picture (and for a whole level smaller than a tile), the full size as
    // "full" or "max".
    const bool wholeLevel = column == 0 && row == 0 && w == width && h == height;
    paths.insert(name + "/" + (wholeLevel ? std::string("full") : region) + "/" + sizeText(tileWidth, tileHeight) +
                 file);
    if (wholeLevel) {
        paths.insert(name + "/full/" + (v3 ? number(tileWidth) + "," + number(tileHeight) : number(tileWidth) + ",") +
                     file);
    }
    return {paths.begin(), paths.end()};
}

std::vector<std::pair<std::string, std::string>> PyramidLayout::descriptors() const {
    const std::string w = number(width), h = number(height), t = number(shape.tileSize);
    switch (kind) {
    case PyramidKind::DeepZoom:
        return {{name + ".dzi",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"" +
                     xmlAttribute(extension) + "\" Overlap=\"" + number(shape.overlap) + "\" TileSize=\"" + t +
                     "\">\n  <Size Width=\"" + w + "\" Height=\"" + h + "\"/>\n</Image>\n"}};
    case PyramidKind::Zoomify: {
        std::uint64_t tiles = 0;
        for (const LevelSize& s : PyramidLevelSizes(width, height, shape))
            tiles += std::uint64_t(TileCount(s.width, shape.tileSize)) * TileCount(s.height, shape.tileSize);
        // NUMTILES is the same all-levels tile count that fixes the TileGroup folders.
        return {{name + "/ImageProperties.xml", "<IMAGE_PROPERTIES WIDTH=\"" + w + "\" HEIGHT=\"" + h +
                                                    "\" NUMTILES=\"" + number(tiles) +
                                                    "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" + t + "\" />\n"}};
    }
    case PyramidKind::Xyz: return {};
    default: break;
    }
    const bool v3 = kind == PyramidKind::Iiif3;
    std::string base = iiifId;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string id = base.empty() ? name : base + "/" + name;
    std::string sizes, factors;
    const std::vector<LevelSize> levelSizes = PyramidLevelSizes(width, height, shape);
    for (int level = shape.levels - 1; level >= 0; --level) {
        const LevelSize& s = levelSizes[std::size_t(level)];
        // Whole levels are there as files of their own where they are one tile.
        if (s.width <= shape.tileSize && s.height <= shape.tileSize)
            sizes += std::string(sizes.empty() ? "" : ", ") + "{\"width\": " + number(s.width) +
                     ", \"height\": " + number(s.height) + "}";
    }
    for (int level = 0; level < shape.levels; ++level)
        factors += std::string(level == 0 ? "" : ", ") + number(std::uint64_t(1) << level);
    std::string json = "{\n";
    json += v3 ? "  \"@context\": \"http://iiif.io/api/image/3/context.json\",\n  \"id\": " + jsonString(id) +
                     ",\n  \"type\": \"ImageService3\",\n"
               : "  \"@context\": \"http://iiif.io/api/image/2/context.json\",\n  \"@id\": " + jsonString(id) + ",\n";
    json += "  \"protocol\": \"http://iiif.io/api/image\",\n";
    json += v3 ? "  \"profile\": \"level0\",\n" : "  \"profile\": [\"http://iiif.io/api/image/2/level0.json\"],\n";
    json += "  \"width\": " + w + ",\n  \"height\": " + h + ",\n";
    json += "  \"sizes\": [" + sizes + "],\n";
    json += "  \"tiles\": [{\"width\": " + t + ", \"height\": " + t + ", \"scaleFactors\": [" + factors + "]}]\n}\n";
    return {{name + "/info.json", json}};
}

}  // namespace qelvar
