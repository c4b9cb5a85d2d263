#include "engine/kit/codecs/Jpeg2000Packets.h"

#include "engine/kit/codecs/ByteReader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace qelvar::kit::openjpeg {

namespace {

constexpr std::uint16_t kSiz = 0xFF51, kCod = 0xFF52, kCoc = 0xFF53, kSot = 0xFF90, kSod = 0xFF93;
constexpr int kMostResolutions = 33;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::uint64_t ceilShift(std::uint64_t value, unsigned shift) {
    return (value + (std::uint64_t(1) << shift) - 1) >> shift;
}

std::uint64_t ceilDivide(std::uint64_t value, std::uint64_t by) { return (value + by - 1) / by; }

// Decomposition levels and precinct sizes (log2 width in the low nibble,
// height in the high one, per resolution) of a COD's or COC's parameters.
struct ComponentStyle {
    unsigned levels = 0;
    std::array<std::uint8_t, kMostResolutions> precincts{};
};

// The coding styles one header sets, each only if it sets it. OpenJPEG
// applies a header's COD and COCs in their order, and a COD to every
// component: a component's own style stands only if no COD came after it.
struct HeaderStyles {
    std::optional<unsigned> layers;
    std::optional<ComponentStyle> allComponents;
    std::map<std::uint16_t, ComponentStyle> ownComponent;

    // What this header sets for component `c`, or nothing.
    const ComponentStyle* styleOf(std::uint16_t c) const {
        if (auto own = ownComponent.find(c); own != ownComponent.end()) return &own->second;
        return allComponents ? &*allComponents : nullptr;
    }
};

// SPcod or SPcoc: levels, code-block size and style, transform, then the
// precinct sizes when `userPrecincts`, else the largest ones.
std::optional<ComponentStyle> readComponentStyle(ByteReader& in, bool userPrecincts) {
    ComponentStyle style;
    style.levels = in.u8();
    in.skip(4);
    if (!in.ok() || style.levels >= kMostResolutions) return std::nullopt;
    for (unsigned r = 0; r <= style.levels; ++r) style.precincts[r] = userPrecincts ? in.u8() : 0xFF;
    if (!in.ok()) return std::nullopt;
    return style;
}

void readCod(ByteReader in, HeaderStyles& styles) {
    const std::uint8_t codingStyle = in.u8();
    in.skip(1);  // progression order
    const unsigned layers = in.u16be();
    in.skip(1);  // multiple component transform
    const auto style = readComponentStyle(in, codingStyle & 1);
    if (!style) return;
    styles.layers = layers;
    styles.allComponents = *style;
    styles.ownComponent.clear();
}

void readCoc(ByteReader in, std::uint16_t components, HeaderStyles& styles) {
    const std::uint16_t component = components < 257 ? in.u8() : in.u16be();
    const std::uint8_t codingStyle = in.u8();
    if (!in.ok() || component >= components) return;
    if (auto style = readComponentStyle(in, codingStyle & 1)) styles.ownComponent[component] = *style;
}

struct Siz {
    std::uint64_t width = 0, height = 0, x0 = 0, y0 = 0;
    std::uint64_t tileWidth = 0, tileHeight = 0, tileX0 = 0, tileY0 = 0;
    std::uint64_t tilesAcross = 0, tilesDown = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> steps;  // per component
};

std::optional<Siz> readSiz(ByteReader in) {
    Siz siz;
    in.skip(2);  // capabilities
    siz.width = in.u32be();
    siz.height = in.u32be();
    siz.x0 = in.u32be();
    siz.y0 = in.u32be();
    siz.tileWidth = in.u32be();
    siz.tileHeight = in.u32be();
    siz.tileX0 = in.u32be();
    siz.tileY0 = in.u32be();
    const std::uint16_t components = in.u16be();
    for (std::uint16_t c = 0; c < components && in.ok(); ++c) {
        in.skip(1);  // depth
        const std::uint8_t dx = in.u8(), dy = in.u8();
        siz.steps.emplace_back(dx, dy);
    }
    const bool valid = in.ok() && components > 0 && siz.x0 < siz.width && siz.y0 < siz.height && siz.tileWidth > 0 &&
                       siz.tileHeight > 0 && siz.tileX0 <= siz.x0 && siz.tileY0 <= siz.y0 &&
                       std::none_of(siz.steps.begin(), siz.steps.end(),
                                    [](const auto& step) { return step.first == 0 || step.second == 0; });
    if (!valid) return std::nullopt;
    siz.tilesAcross = ceilDivide(siz.width - siz.tileX0, siz.tileWidth);
    siz.tilesDown = ceilDivide(siz.height - siz.tileY0, siz.tileHeight);
    return siz;
}

// A marker segment: its code, where the code stands and its parameters
// (after the length).
struct Segment {
    std::uint16_t marker = 0;
    std::size_t at = 0;
    ByteSpan body;
};

enum class Header { Main, TilePart };

// The markers OpenJPEG has a reader for. In the main header it steps over any
// other two bytes at a time, to the next of these, and so does this walk: a
// stream can hide a header from a reader that goes by the unknown marker's
// length, and an SOD there is stepped over with the data after it. In a
// tile-part header OpenJPEG goes by the lengths up to the SOD and gives up
// on a marker it has no reader for.
bool openJpegReads(std::uint16_t marker) {
    static constexpr std::uint16_t known[] = {0xFF50, 0xFF51, 0xFF52, 0xFF53, 0xFF55, 0xFF57, 0xFF58, 0xFF59,
                                              0xFF5C, 0xFF5D, 0xFF5E, 0xFF5F, 0xFF60, 0xFF61, 0xFF63, 0xFF64,
                                              0xFF74, 0xFF75, 0xFF77, 0xFF78, 0xFF90, 0xFF91};
    return std::find(std::begin(known), std::end(known), marker) != std::end(known);
}

std::optional<Segment> readSegment(ByteReader& in, Header header) {
    Segment segment;
    segment.marker = in.u16be();
    if (!in.ok() || segment.marker < 0xFF00) return std::nullopt;
    if (header == Header::Main) {
        while (!openJpegReads(segment.marker) && in.ok()) segment.marker = in.u16be();
    } else if (segment.marker != kSod && !openJpegReads(segment.marker)) {
        return std::nullopt;
    }
    if (!in.ok()) return std::nullopt;
    segment.at = in.pos() - 2;
    if (segment.marker == kSod) return segment;
    const std::uint16_t length = in.u16be();
    const std::uint8_t* body = length >= 2 ? in.take(length - 2u) : nullptr;
    if (!body) return std::nullopt;
    segment.body = ByteSpan{body, std::size_t(length - 2u)};
    return segment;
}

void readStyle(const Segment& segment, std::uint16_t components, HeaderStyles& styles) {
    if (segment.marker == kCod) readCod(ByteReader(segment.body), styles);
    if (segment.marker == kCoc) readCoc(ByteReader(segment.body), components, styles);
}

// Packets of one component of one tile: its area on the reference grid,
// [x0, x1) x [y0, y1).
std::uint64_t componentPackets(const ComponentStyle& style, unsigned layers, std::uint64_t x0, std::uint64_t x1,
                               std::uint64_t y0, std::uint64_t y1) {
    std::uint64_t packets = 0;
    for (unsigned r = 0; r <= style.levels; ++r) {
        const unsigned shift = style.levels - r;
        const std::uint64_t rx0 = ceilShift(x0, shift), rx1 = ceilShift(x1, shift);
        const std::uint64_t ry0 = ceilShift(y0, shift), ry1 = ceilShift(y1, shift);
        if (rx0 >= rx1 || ry0 >= ry1) continue;
        const unsigned px = style.precincts[r] & 0x0F, py = style.precincts[r] >> 4;
        const std::uint64_t across = ceilShift(rx1, px) - (rx0 >> px), down = ceilShift(ry1, py) - (ry0 >> py);
        packets = saturatingAdd(packets, saturatingMultiply(saturatingMultiply(across, down), layers));
    }
    return packets;
}

}  // namespace

std::uint64_t declaredPackets(ByteSpan codeStream) {
    ByteReader in(codeStream);
    if (in.u16be() != 0xFF4F) return 0;
    const auto sizSegment = readSegment(in, Header::Main);
    if (!sizSegment || sizSegment->marker != kSiz) return 0;
    const auto siz = readSiz(ByteReader(sizSegment->body));
    if (!siz) return 0;
    const auto components = std::uint16_t(siz->steps.size());

    HeaderStyles mainStyles;
    auto segment = readSegment(in, Header::Main);
    for (; segment && segment->marker != kSot; segment = readSegment(in, Header::Main))
        readStyle(*segment, components, mainStyles);
    // Tile-parts, each followed by the next one's SOT: OpenJPEG gives up on
    // anything else there, and on a tile-part header it cannot read.
    std::map<std::uint16_t, HeaderStyles> tileStyles;  // the tiles that have a tile-part
    for (; segment && segment->marker == kSot; segment = readSegment(in, Header::TilePart)) {
        ByteReader sot(segment->body);
        const std::uint16_t tile = sot.u16be();
        const std::uint32_t tilePartLength = sot.u32be();
        if (!sot.ok() || tile >= siz->tilesAcross * siz->tilesDown) break;
        HeaderStyles& styles = tileStyles[tile];
        auto part = readSegment(in, Header::TilePart);
        for (; part && part->marker != kSod; part = readSegment(in, Header::TilePart))
            readStyle(*part, components, styles);
        // The last tile-part may leave its length open; one running past the
        // end is cut short, which OpenJPEG decodes as far as it goes.
        if (!part || tilePartLength == 0 || !in.seek(std::uint64_t(segment->at) + tilePartLength)) break;
    }
    if (!mainStyles.layers || !mainStyles.allComponents) return 0;

    std::uint64_t packets = 0;
    for (const auto& [tile, styles] : tileStyles) {
        const std::uint64_t p = tile % siz->tilesAcross, q = tile / siz->tilesAcross;
        const std::uint64_t tx0 = std::max(siz->tileX0 + p * siz->tileWidth, siz->x0);
        const std::uint64_t tx1 = std::min(siz->tileX0 + (p + 1) * siz->tileWidth, siz->width);
        const std::uint64_t ty0 = std::max(siz->tileY0 + q * siz->tileHeight, siz->y0);
        const std::uint64_t ty1 = std::min(siz->tileY0 + (q + 1) * siz->tileHeight, siz->height);
        const unsigned layers = styles.layers.value_or(*mainStyles.layers);
        for (std::uint16_t c = 0; c < components; ++c) {
            const ComponentStyle* style = styles.styleOf(c);
            if (!style) style = mainStyles.styleOf(c);
            const auto [dx, dy] = siz->steps[c];
            packets = saturatingAdd(packets, componentPackets(*style, layers, ceilDivide(tx0, dx), ceilDivide(tx1, dx),
                                                              ceilDivide(ty0, dy), ceilDivide(ty1, dy)));
        }
    }
    return packets;
}

}  // namespace qelvar::kit::openjpeg
