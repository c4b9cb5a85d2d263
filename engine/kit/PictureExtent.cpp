#include "engine/kit/PictureExtent.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace qelvar::kit {

namespace {

bool startsWith(const std::uint8_t* head, std::size_t size, std::size_t at, std::string_view mark) {
    return size >= at + mark.size() && std::memcmp(head + at, mark.data(), mark.size()) == 0;
}

// A window of the file for walking its structures: only a block is held at
// a time, however far the walk goes.
class Walker {
public:
    explicit Walker(InputFile& file) : m_file(file) {}

    std::uint64_t size() const { return m_file.size(); }
    // The byte at `pos`, or nothing past the end.
    std::optional<std::uint8_t> at(std::uint64_t pos) {
        if (!load(pos)) return std::nullopt;
        return m_block[pos - m_start];
    }
    std::optional<std::uint32_t> bigEndian(std::uint64_t pos, int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto b = at(pos + std::uint64_t(i));
            if (!b) return std::nullopt;
            value = value << 8 | *b;
        }
        return value;
    }
    std::optional<std::uint32_t> littleEndian32(std::uint64_t pos) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            const auto b = at(pos + std::uint64_t(i));
            if (!b) return std::nullopt;
            value = value << 8 | *b;
        }
        return value;
    }
    // The first position from `pos` that holds `byte`, or nothing.
    std::optional<std::uint64_t> find(std::uint64_t pos, std::uint8_t byte) {
        while (load(pos)) {
            const std::uint8_t* from = m_block + (pos - m_start);
            const std::size_t left = m_length - std::size_t(pos - m_start);
            if (const void* hit = std::memchr(from, byte, left))
                return pos + std::uint64_t(static_cast<const std::uint8_t*>(hit) - from);
            pos += left;
        }
        return std::nullopt;
    }

private:
    bool load(std::uint64_t pos) {
        if (pos >= m_start && pos < m_start + m_length) return true;
        if (pos >= m_file.size()) return false;
        m_start = pos;
        m_length = m_file.readAt(pos, m_block, sizeof m_block);
        return m_length > 0;
    }

    InputFile& m_file;
    std::uint8_t m_block[kHeadBytes];
    std::uint64_t m_start = 0;
    std::size_t m_length = 0;
};

// Through the end marker. Segments are skipped by their lengths; a scan's
// entropy-coded data runs to the first marker that is neither a stuffed
// zero nor a restart. Without an end marker the picture runs to the file's
// end, as the decoder reads it.
std::uint64_t jpegEnd(Walker& w) {
    std::uint64_t pos = 2;
    while (true) {
        const auto ff = w.find(pos, 0xFF);
        if (!ff) return w.size();
        const auto marker = w.at(*ff + 1);
        if (!marker) return w.size();
        pos = *ff + 1;  // 0xFF 0xFF: fill before a marker
        if (*marker == 0xFF) continue;
        pos = *ff + 2;
        if (*marker == 0xD9) return pos;
        if (*marker == 0x00 || *marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) continue;
        const auto length = w.bigEndian(pos, 2);
        if (!length) return w.size();
        pos += *length;
    }
}

// Through the IEND chunk; a chunk that claims more than the file holds ends it.
std::uint64_t pngEnd(Walker& w) {
    std::uint64_t pos = 8;
    while (true) {
        const auto length = w.bigEndian(pos, 4);
        const auto type = w.bigEndian(pos + 4, 4);
        if (!length || !type) return w.size();
        pos += 12 + std::uint64_t(*length);
        if (*type == 0x49454E44 /* IEND */ || pos >= w.size()) return std::min(pos, w.size());
    }
}

// Through the trailer: the blocks of every frame are walked by their lengths.
std::uint64_t gifEnd(Walker& w) {
    const auto subBlocks = [&w](std::uint64_t pos) -> std::optional<std::uint64_t> {
        while (true) {
            const auto length = w.at(pos);
            if (!length) return std::nullopt;
            pos += 1 + std::uint64_t(*length);
            if (*length == 0) return pos;
        }
    };
    const auto tableBytes = [](std::uint8_t flags) { return flags & 0x80 ? 3 * (std::uint64_t(2) << (flags & 7)) : 0; };
    const auto screenFlags = w.at(10);
    if (!screenFlags) return w.size();
    std::uint64_t pos = 13 + tableBytes(*screenFlags);
    while (true) {
        const auto block = w.at(pos);
        if (!block) return w.size();
        std::optional<std::uint64_t> next;
        if (*block == 0x3B) return pos + 1;
        if (*block == 0x21) {
            next = subBlocks(pos + 2);
        } else if (*block == 0x2C) {
            const auto flags = w.at(pos + 9);
            if (flags) next = subBlocks(pos + 10 + tableBytes(*flags) + 1);
        } else {
            return pos;  // not a block: what follows is no part of the picture
        }
        if (!next) return w.size();
        pos = *next;
    }
}

// Top-level ISO boxes (AVIF, HEIF, JPEG 2000 files, JPEG XL containers): box
// after box by their sizes, until one that is no box (a name of other than
// printable characters) or one that runs to the file's end.
std::uint64_t isoBoxesEnd(Walker& w) {
    std::uint64_t pos = 0;
    while (pos < w.size()) {
        const auto size32 = w.bigEndian(pos, 4);
        const auto name = w.bigEndian(pos + 4, 4);
        if (!size32 || !name) return w.size();
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint8_t c = std::uint8_t(*name >> shift);
            if (c < 0x20 || c > 0x7E) return pos;
        }
        std::uint64_t size = *size32;
        if (size == 0) return w.size();
        if (size == 1) {
            const auto high = w.bigEndian(pos + 8, 4), low = w.bigEndian(pos + 12, 4);
            if (!high || !low) return w.size();
            size = std::uint64_t(*high) << 32 | *low;
        }
        if (size < 8 || size > w.size() - pos) return w.size();
        pos += size;
    }
    return w.size();
}

std::uint64_t riffEnd(Walker& w) {
    const auto size = w.littleEndian32(4);
    if (!size) return w.size();
    return std::min(w.size(), 8 + std::uint64_t(*size) + (*size & 1));
}

}  // namespace

bool hasPictureSignature(const std::uint8_t* head, std::size_t size) {
    const auto at0 = [&](std::string_view mark) { return startsWith(head, size, 0, mark); };
    using namespace std::string_view_literals;
    for (const std::string_view mark :
         {"BM"sv, "\xFF\xD8"sv, "\0\0\1\0"sv, "\0\0\2\0"sv, "GIF8"sv, "\x89PNG"sv, "II*\0"sv, "MM\0*"sv, "II+\0"sv,
          "MM\0+"sv, "\x8AMNG"sv, "\x8BJNG"sv, "\xFF\x4F\xFF\x51"sv, "PG"sv, "\x59\xA6\x6A\x95"sv, "\xFF\x0A"sv,
          "\xD7\xCD\xC6\x9A"sv, "\1\0\x09\0"sv, "\2\0\x09\0"sv,
          // camera raw families that are not plain TIFF
          "FUJIFILM"sv, "IIRO"sv, "IIRS"sv, "MMOR"sv, "IIU\0"sv, "FOVb"sv, "\0MRM"sv, "ARRI"sv, "IIII"sv})
        if (at0(mark)) return true;
    if (size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7') return true;  // PNM
    if (at0("RIFF") && startsWith(head, size, 8, "WEBP")) return true;
    if (startsWith(head, size, 4, "ftyp") || startsWith(head, size, 4, "jP  ") || startsWith(head, size, 4, "JXL "))
        return true;
    if (startsWith(head, size, 6, "HEAPCCDR")) return true;                                   // Canon CRW
    return size >= 44 && head[0] == 1 && head[1] == 0 && startsWith(head, size, 40, " EMF");  // EMF
}

std::uint64_t pictureEnd(InputFile& file) {
    std::uint8_t head[16] = {};
    const std::size_t got = file.readAt(0, head, sizeof head);
    Walker w(file);
    if (startsWith(head, got, 0, "\xFF\xD8")) return jpegEnd(w);
    if (startsWith(head, got, 0, "\x89PNG\r\n\x1A\n")) return pngEnd(w);
    if (startsWith(head, got, 0, "GIF8")) return gifEnd(w);
    if (startsWith(head, got, 0, "RIFF") && startsWith(head, got, 8, "WEBP")) return riffEnd(w);
    if (startsWith(head, got, 4, "ftyp") || startsWith(head, got, 4, "jP  ") || startsWith(head, got, 4, "JXL "))
        return isoBoxesEnd(w);
    return file.size();
}

}  // namespace qelvar::kit
