#include "engine/kit/codecs/HeifItems.h"

#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/IsoBoxes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace qelvar::kit {

namespace {

// Item locations name their offsets and lengths in 0, 4 or 8 bytes.
bool validFieldSize(unsigned bytes) { return bytes == 0 || bytes == 4 || bytes == 8; }

std::uint64_t sized(ByteReader& r, unsigned bytes) {
    if (bytes == 4) return r.u32be();
    if (bytes == 8) return r.u64be();
    return 0;
}

// The contents of a full box: its version and flags read, the rest after them.
ByteReader fullBox(ByteSpan box, unsigned& version) {
    ByteReader r(box);
    version = r.u8();
    r.skip(3);
    return r;
}

// Every item entry of 'iinf': its ID and its type, empty for entries of
// versions 0 and 1, which carry none. A file names each item once; a damaged
// one may name an item twice, so entries are kept as they come.
std::vector<std::pair<std::uint32_t, std::string>> itemTypes(ByteSpan iinf) {
    std::vector<std::pair<std::uint32_t, std::string>> types;
    unsigned version = 0;
    ByteReader r = fullBox(iinf, version);
    r.skip(version == 0 ? 2 : 4);
    if (!r.ok()) return types;
    forEachBox(iinf.data + r.pos(), iinf.data + iinf.size, [&](const std::uint8_t* boxType, ByteSpan infe) {
        if (std::memcmp(boxType, "infe", 4) != 0) return true;
        unsigned infeVersion = 0;
        ByteReader e = fullBox(infe, infeVersion);
        const std::uint32_t id = infeVersion <= 2 ? e.u16be() : e.u32be();
        e.skip(2);  // protection index
        const std::uint8_t* type = infeVersion >= 2 ? e.take(4) : nullptr;
        if (e.ok()) types.emplace_back(id, type ? std::string(reinterpret_cast<const char*>(type), 4) : std::string());
        return true;
    });
    return types;
}

// The first bytes of an item's data (enough for a derived image's
// descriptor), gathered over its extents as libheif does.
struct ItemStart {
    std::uint8_t bytes[24] = {};
    std::size_t size = 0;
};

// Item ID -> its first bytes, for the items in `wanted`.
std::map<std::uint32_t, ItemStart> itemStarts(ByteSpan iloc, ByteSpan idat, ByteSpan file,
                                              const std::set<std::uint32_t>& wanted) {
    std::map<std::uint32_t, ItemStart> starts;
    unsigned version = 0;
    ByteReader r = fullBox(iloc, version);
    const std::uint8_t sizes = r.u8(), more = r.u8();
    const unsigned offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const unsigned indexSize = (version == 1 || version == 2) ? (more & 15) : 0;
    if (!validFieldSize(offsetSize) || !validFieldSize(lengthSize) || !validFieldSize(baseSize) ||
        !validFieldSize(indexSize))
        return starts;
    const std::uint32_t count = version < 2 ? r.u16be() : r.u32be();
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::uint32_t id = version < 2 ? r.u16be() : r.u32be();
        const unsigned method = (version == 1 || version == 2) ? (r.u16be() & 15) : 0;
        r.skip(2);  // data reference index
        const std::uint64_t base = sized(r, baseSize);
        const std::uint16_t extents = r.u16be();
        // Method 0 points into the file, 1 into 'idat'; 2 (another item's
        // data) is left to libheif.
        const ByteSpan source = method == 0 ? file : method == 1 ? idat : ByteSpan{};
        ItemStart start;
        for (std::uint16_t e = 0; e < extents && r.ok(); ++e) {
            sized(r, indexSize);
            const std::uint64_t offset = sized(r, offsetSize);
            std::uint64_t length = sized(r, lengthSize);
            if (!wanted.count(id) || !source.data || base > UINT64_MAX - offset) continue;
            const std::uint64_t at = base + offset;
            if (at >= source.size) continue;
            if (length == 0 || length > source.size - at) length = source.size - at;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(length, sizeof start.bytes - start.size));
            std::memcpy(start.bytes + start.size, source.data + at, n);
            start.size += n;
        }
        if (r.ok() && wanted.count(id) && start.size > 0) starts[id] = start;
    }
    return starts;
}

// A grid's or overlay's output size from its descriptor, or none.
bool readCanvas(const std::string& type, const ItemStart& start, HeifCanvas& canvas) {
    ByteReader r(ByteSpan{start.bytes, start.size});
    if (r.u8() != 0) return false;  // only version 0 is defined
    const bool wide = (r.u8() & 1) != 0;
    r.skip(type == "grid" ? 2 : 8);  // rows and columns, or the overlay's fill colour
    canvas.width = wide ? r.u32be() : r.u16be();
    canvas.height = wide ? r.u32be() : r.u16be();
    return r.ok();
}

// The boxes inside a 'meta' box, past its version and flags.
ByteSpan metaContents(ByteSpan meta) { return meta.size < 4 ? ByteSpan{} : ByteSpan{meta.data + 4, meta.size - 4}; }

// Calls `visit` with the contents of every top-level 'meta' box while it
// returns true; false when one of them returned false.
template <typename Visit>
bool everyMetaBox(ByteSpan file, Visit visit) {
    bool all = true;
    forEachBox(file.data, file.data + file.size, [&](const std::uint8_t* type, ByteSpan contents) {
        if (std::memcmp(type, "meta", 4) == 0) all = visit(metaContents(contents));
        return all;
    });
    return all;
}

ByteSpan childBox(ByteSpan boxes, const char* type) { return findBox(boxes.data, boxes.data + boxes.size, type); }

// The canvases declared in one 'meta' box; false when one cannot be read.
bool addCanvases(ByteSpan boxes, ByteSpan file, std::vector<HeifCanvas>& canvases) {
    std::vector<std::pair<std::uint32_t, std::string>> derived;
    std::set<std::uint32_t> ids;
    for (const auto& [id, type] : itemTypes(childBox(boxes, "iinf")))
        if (type == "grid" || type == "iovl") {
            derived.emplace_back(id, type);
            ids.insert(id);
        }
    if (derived.empty()) return true;
    const auto starts = itemStarts(childBox(boxes, "iloc"), childBox(boxes, "idat"), file, ids);
    for (const auto& [id, type] : derived) {
        const auto start = starts.find(id);
        HeifCanvas canvas;
        if (start == starts.end() || !readCanvas(type, start->second, canvas)) return false;
        canvases.push_back(canvas);
    }
    return true;
}

// The items that libheif 1.15 takes for images.
bool isImageType(const std::string& type) {
    return type == "hvc1" || type == "av01" || type == "grid" || type == "iden" || type == "iovl";
}

// Whether every 'dimg' reference of one 'meta' box names an image item, and
// only image items under that ID.
bool referencesImages(ByteSpan boxes) {
    const ByteSpan iref = childBox(boxes, "iref");
    if (!iref.data) return true;
    std::map<std::uint32_t, bool> image;  // item ID -> whether every entry for it is an image
    for (const auto& [id, type] : itemTypes(childBox(boxes, "iinf"))) {
        const auto [at, added] = image.emplace(id, isImageType(type));
        if (!added) at->second = at->second && isImageType(type);
    }
    unsigned version = 0;
    ByteReader r = fullBox(iref, version);
    auto itemId = [&] { return version == 0 ? r.u16be() : r.u32be(); };
    // libheif reads the references one after another, each a box header and
    // its IDs, whatever size the header states; so are they read here. A
    // reference cut short is damage that a valid file never has.
    while (!r.atEnd()) {
        const std::uint32_t size = r.u32be();
        const std::uint8_t* type = r.take(4);
        if (size == 1) r.skip(8);
        if (type && std::memcmp(type, "uuid", 4) == 0) r.skip(16);
        itemId();  // the derived image itself
        const std::uint16_t count = r.u16be();
        const bool derivation = type && std::memcmp(type, "dimg", 4) == 0;
        for (std::uint16_t i = 0; i < count && r.ok(); ++i) {
            const auto found = image.find(itemId());
            if (derivation && (found == image.end() || !found->second)) return false;
        }
        if (!r.ok()) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<HeifCanvas>> heifDerivedCanvases(ByteSpan file) {
    std::vector<HeifCanvas> canvases;
    if (!everyMetaBox(file, [&](ByteSpan boxes) { return addCanvases(boxes, file, canvases); })) return std::nullopt;
    return canvases;
}

bool heifDerivedImagesAreMadeOfImages(ByteSpan file) { return everyMetaBox(file, referencesImages); }

}  // namespace qelvar::kit
