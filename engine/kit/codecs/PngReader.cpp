#include "engine/kit/codecs/PngReader.h"

#include "engine/kit/Orientation.h"
#include "engine/kit/rows/PackedPixels.h"
#include "engine/kit/PixelMemory.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/Exif.h"
#include "engine/kit/codecs/PngChunks.h"
#include "engine/kit/codecs/PngFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace qelvar::kit::png {

namespace {

constexpr std::uint32_t kIHDR = chunkType("IHDR"), kPLTE = chunkType("PLTE"), kIDAT = chunkType("IDAT"),
                        kIEND = chunkType("IEND"), kTRNS = chunkType("tRNS"), kICCP = chunkType("iCCP"),
                        kPHYS = chunkType("pHYs"), kEXIF = chunkType("eXIf"), kITXT = chunkType("iTXt");

enum ColourType { Gray = 0, Rgb = 2, Indexed = 3, GrayAlpha = 4, RgbAlpha = 6 };

int channelsOf(int colourType) {
    switch (colourType) {
    case Rgb: return 3;
    case GrayAlpha: return 2;
    case RgbAlpha: return 4;
    default: return 1;
    }
}

bool validHeader(int depth, int colourType) {
    switch (colourType) {
    case Gray: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case Indexed: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case Rgb:
    case GrayAlpha:
    case RgbAlpha: return depth == 8 || depth == 16;
    default: return false;
    }
}

std::string chunkName(std::uint32_t type) { return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)}; }

std::uint32_t pixelsPerMetreToDpi(std::uint32_t ppm) { return std::uint32_t(std::lround(ppm * 0.0254)); }

// The profile of an iCCP chunk (a name, a compression method, a zlib
// stream), or nothing when any part of it is unsound.
std::vector<std::uint8_t> readIccProfile(const Chunk& c, bool colour) {
    const std::size_t nameEnd = std::find(c.data, c.data + std::min<std::size_t>(c.length, 80), 0) - c.data;
    if (nameEnd == 0 || nameEnd >= 80 || nameEnd + 2 > c.length || c.data[nameEnd + 1] != 0) return {};
    const std::uint8_t* z = c.data + nameEnd + 2;
    const std::size_t zSize = c.length - nameEnd - 2;
    // Profiles are small; no profile over 8 MiB is read, whatever its header claims.
    std::uint8_t header[4];
    if (!inflatePrefix(z, zSize, header, sizeof header)) return {};
    const std::size_t declared = be32(header);
    if (declared < 132 || declared > (8 << 20)) return {};
    std::vector<std::uint8_t> profile(declared);
    if (!inflatePrefix(z, zSize, profile.data(), declared)) return {};
    if (!iccProfileFits(profile.data(), profile.size(), colour)) return {};
    return profile;
}

// Adam7's seven passes: first column and row, and the steps between them.
constexpr std::uint32_t kPassX0[7] = {0, 4, 0, 2, 0, 1, 0}, kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr std::uint32_t kPassY0[7] = {0, 0, 4, 0, 2, 0, 1}, kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

std::uint32_t passCount(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

}  // namespace

// One sweep of rows as the file delivers them: the whole picture, or one pass
// of Adam7 interlacing, whose pixels land every dx columns from x0.
struct Reader::Sweep {
    std::uint32_t x0, dx, columns;
};

bool Reader::open(ByteInput& in, Error& error) {
    std::uint8_t signature[8];
    if (in.size() < 8 || in.read(0, signature, 8) < 8 || std::memcmp(signature, kSignature, 8) != 0)
        return error.set(ErrorCode::NotThisFormat, "Not a PNG file");
    m_in = &in;
    if (!readChunks(error)) {
        // A fault met once the pixel data has begun is told after the pixels
        // are read, as a reader going front to back meets it.
        if (m_idat.empty()) return false;
        m_lateError = error;
        error.clear();
    }
    if (m_colourType == Indexed) {
        m_bpp = m_depth == 2 ? 8 : m_depth;
        m_alpha =
            m_hasTrns && std::any_of(m_paletteAlpha, m_paletteAlpha + 256, [](std::uint8_t a) { return a != 255; });
    } else {
        m_bpp = m_colourType & 2 ? 24 : 8;
        m_alpha = m_hasTrns || (m_colourType & 4);
    }
    // Interlaced rows are held whole; the others may stream, and meet the cap
    // only where they are held whole.
    if (m_interlaced && !Picture::fitsMemoryCap(m_width, m_height, m_bpp))
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(m_width, m_height, m_bpp));
    // The rows as the file stores them, each led by its filter byte.
    std::uint64_t size = 0;
    if (!m_interlaced) {
        size = std::uint64_t(m_height) * (fileRowBytes(m_width) + 1);
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const std::uint32_t columns = passCount(m_width, kPassX0[pass], kPassDx[pass]);
            const std::uint32_t count = passCount(m_height, kPassY0[pass], kPassDy[pass]);
            if (columns && count) m_rowSizes.insert(m_rowSizes.end(), count, fileRowBytes(columns) + 1);
        }
        for (const std::size_t n : m_rowSizes) size += n;
    }
    // Deflate makes at most 1032 bytes of each byte it is given: data that
    // short cannot hold the picture, however large its header claims it is.
    if (size > (std::uint64_t(m_idatBytes) + 64) * 1032) {
        if (!m_idatEnded && m_lateError.failed()) return error.set(m_lateError.code, m_lateError.detail);
        return error.set(ErrorCode::Corrupt, "Not enough image data");
    }
    return true;
}

bool Reader::readChunks(Error& error) {
    InputChunks chunks(*m_in);
    bool haveHeader = false, havePalette = false, iccSettled = false, havePhys = false, haveExif = false;
    // The pixel data is only walked here; the other chunks the reader reads are small.
    bool (*kept)(std::uint32_t) = [](std::uint32_t type) {
        return type == kIHDR || type == kPLTE || type == kTRNS || type == kICCP || type == kPHYS || type == kEXIF ||
               type == kITXT;
    };
    for (;;) {
        Chunk c;
        std::uint64_t offset = 0;
        const ChunkReader::Status status = chunks.next(c, offset, kept);
        if (status != ChunkReader::Status::Ok) {
            // The header's own faults come before its data runs out.
            if (!haveHeader && c.type == kIHDR && c.length != 13) return error.set(ErrorCode::Corrupt, "IHDR: invalid");
            return error.set(status == ChunkReader::Status::Truncated ? ErrorCode::Truncated : ErrorCode::Corrupt,
                             chunks.why());
        }
        if (!haveHeader && c.type != kIHDR)
            return error.set(ErrorCode::Corrupt, "Missing IHDR before " + chunkName(c.type));
        if (!m_idat.empty() && c.type != kIDAT) m_idatEnded = true;
        if (c.type == kICCP) {
            // Only the first profile, before the palette and the pixels, and
            // only while no other one has been seen: two profiles contradict
            // each other, so neither is kept. The profile's own checks stand
            // in for the chunk's CRC, as they always have.
            if (!m_idat.empty() || havePalette || c.length < 14 || iccSettled) continue;
            iccSettled = !m_iccBytes.empty();
            m_iccBytes.clear();
            if (iccSettled) continue;
            // Pieces are RGB, so a gray picture's profile would misdescribe them.
            std::vector<std::uint8_t> profile = readIccProfile(c, (m_colourType & 2) != 0);
            if (m_colourType & 2) m_iccBytes = std::move(profile);
            iccSettled = m_iccBytes.empty();
            continue;
        }
        if (!c.crcOk) {
            // A damaged ancillary chunk is dropped; the picture does without it.
            if (isCritical(c.type)) return error.set(ErrorCode::Corrupt, chunkName(c.type) + ": CRC error");
            continue;
        }
        if (c.type == kIHDR) {
            if (haveHeader) return error.set(ErrorCode::Corrupt, "IHDR: out of place");
            if (c.length != 13) return error.set(ErrorCode::Corrupt, "IHDR: invalid");
            m_width = be32(c.data);
            m_height = be32(c.data + 4);
            m_depth = c.data[8];
            m_colourType = c.data[9];
            if (m_width == 0 || m_height == 0 || m_width > 0x7fffffffu || m_height > 0x7fffffffu ||
                !validHeader(m_depth, m_colourType) || c.data[10] != 0 || c.data[11] != 0 || c.data[12] > 1)
                return error.set(ErrorCode::Corrupt, "Invalid IHDR data");
            m_interlaced = c.data[12] == 1;
            haveHeader = true;
        } else if (c.type == kPLTE) {
            if (havePalette) return error.set(ErrorCode::Corrupt, "PLTE: duplicate");
            if (!m_idat.empty()) continue;
            havePalette = true;
            if (!(m_colourType & 2)) continue;  // meaningless for gray
            if (c.length > 768 || c.length % 3 != 0) {
                if (m_colourType == Indexed) return error.set(ErrorCode::Corrupt, "PLTE: invalid");
                continue;
            }
            if (c.length == 0) return error.set(ErrorCode::Corrupt, "Invalid palette");
            if (m_colourType != Indexed) continue;
            // Entries past what the depth can index are dropped.
            m_paletteSize = std::min<std::size_t>(c.length / 3, std::size_t(1) << m_depth);
            for (std::size_t i = 0; i < m_paletteSize; ++i)
                m_palette[i] = {c.data[3 * i], c.data[3 * i + 1], c.data[3 * i + 2], 255};
        } else if (c.type == kTRNS) {
            // Only the first, before the pixels, in a picture without an alpha channel.
            if (!m_idat.empty() || m_hasTrns || (m_colourType & 4)) continue;
            if (m_colourType == Indexed) {
                if (!havePalette || c.length == 0 || c.length > m_paletteSize) continue;
                std::fill(std::begin(m_paletteAlpha), std::end(m_paletteAlpha), std::uint8_t(255));
                std::memcpy(m_paletteAlpha, c.data, c.length);
            } else {
                if (c.length != (m_colourType == Gray ? 2u : 6u)) continue;
                const unsigned mask = (1u << m_depth) - 1;
                for (std::uint32_t i = 0; i < c.length / 2; ++i)
                    m_trnsKey[i] = std::uint16_t(be16(c.data + 2 * i) & mask);
            }
            m_hasTrns = true;
        } else if (c.type == kPHYS) {
            if (!m_idat.empty() || havePhys || c.length != 9) continue;
            havePhys = true;
            if (c.data[8] == 1) {
                m_xDpi = pixelsPerMetreToDpi(be32(c.data));
                m_yDpi = pixelsPerMetreToDpi(be32(c.data + 4));
            }
        } else if (c.type == kEXIF) {
            // The EXIF block may also follow the pixels.
            if (haveExif || c.length < 2 || (c.data[0] != 'M' && c.data[0] != 'I') || c.data[1] != c.data[0]) continue;
            haveExif = true;
            m_orientation = exifOrientation(c.data, c.length);
            m_exif.assign(c.data, c.data + c.length);
        } else if (c.type == kITXT) {
            // XMP: keyword, uncompressed, empty language and translated keyword.
            static const char kXmp[] = "XML:com.adobe.xmp\0\0\0\0\0";
            constexpr std::size_t kXmpHeader = sizeof kXmp - 1;
            if (m_xmp.empty() && c.length > kXmpHeader && std::memcmp(c.data, kXmp, kXmpHeader) == 0)
                m_xmp.assign(c.data + kXmpHeader, c.data + c.length);
        } else if (c.type == kIDAT) {
            if (m_colourType == Indexed && !havePalette)
                return error.set(ErrorCode::Corrupt, "Missing PLTE before IDAT");
            if (m_idatEnded) continue;  // a stray IDAT after other chunks holds nothing the picture needs
            m_idat.push_back({offset, c.length});
            m_idatBytes += c.length;
        } else if (c.type == kIEND) {
            if (m_idat.empty()) return error.set(ErrorCode::Corrupt, "IEND: out of place");
            return true;
        } else if (isCritical(c.type)) {
            return error.set(ErrorCode::Corrupt, chunkName(c.type) + ": unknown critical chunk");
        }
    }
}

Reader::~Reader() {
    if (m_rows) recyclePixelBytes(std::move(m_rows), m_rowsBytes);
}

bool Reader::hasPalette() const { return m_colourType == Indexed; }

void Reader::describe(Picture& picture) const {
    if (m_colourType == Indexed) picture.setPalette(m_palette, m_paletteSize);
    if (!m_iccBytes.empty()) picture.setIccProfile(m_iccBytes.data(), m_iccBytes.size());
    picture.setResolution(m_xDpi, m_yDpi);
    picture.setExif(m_exif.data(), m_exif.size());
    picture.setXmp(m_xmp.data(), m_xmp.size());
}

std::size_t Reader::fileRowBytes(std::uint32_t columns) const {
    return (std::size_t(columns) * channelsOf(m_colourType) * m_depth + 7) / 8;
}

bool Reader::inflate(Error& error) {
    if (!m_interlaced) m_rowSizes.assign(m_height, fileRowBytes(m_width) + 1);
    std::uint64_t size = 0;
    for (const std::size_t n : m_rowSizes) size += n;
    // Pages of a batch are often alike in size, so the buffer is one the kit keeps.
    m_rowsBytes = size + kInflateSlack;
    m_rows = allocatePixelBytes(m_rowsBytes);
    if (!m_rows) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    const std::int64_t produced = inflateZlib(*m_in, m_idat, m_rowSizes, m_rows.get());
    if (produced < 0) return error.set(ErrorCode::Corrupt, "PNG: damaged image data");
    if (std::uint64_t(produced) < size) return shortOfData(error);
    m_nextRow = 0;
    return true;
}

bool Reader::shortOfData(Error& error) const {
    // Pixel data cut short by the file's end or a damaged chunk is that fault's.
    if (!m_idatEnded && m_lateError.failed()) return error.set(m_lateError.code, m_lateError.detail);
    return error.set(ErrorCode::Corrupt, "Not enough image data");
}

bool Reader::inflateByRows() {
    m_inflater = std::make_unique<RowInflater>(*m_in, m_idat);
    m_rowPair.assign(2 * (fileRowBytes(m_width) + 1), 0);
    m_nextRow = 0;
    return true;
}

// The next row, filter byte first, into the half of the pair that the row
// before did not take.
bool Reader::inflateRow(Error& error) {
    const std::size_t bytes = fileRowBytes(m_width) + 1;
    std::uint8_t* row = m_rowPair.data() + (m_nextRow % 2) * bytes;
    std::size_t got = 0;
    const RowInflater::Status status = m_streamEnded ? RowInflater::Status::Short : m_inflater->fill(row, bytes, got);
    if (status == RowInflater::Status::Damaged) return error.set(ErrorCode::Corrupt, "PNG: damaged image data");
    // A stream may end with the last byte of a row.
    if (status == RowInflater::Status::Short) {
        if (got < bytes) return shortOfData(error);
        m_streamEnded = true;
    }
    return true;
}

bool Reader::finish(Error& error) const {
    // Rows inflated one at a time: the data must go on to the stream's end,
    // as it must for the rows inflated at once.
    if (m_inflater && !m_streamEnded && m_nextRow == m_height && !m_inflater->endsWhole()) {
        Error shortfall;
        shortOfData(shortfall);
        return error.set(shortfall.code, shortfall.detail);
    }
    if (m_lateError.failed()) return error.set(m_lateError.code, m_lateError.detail);
    return true;
}

bool Reader::unfilter(std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes, Error& error) const {
    const unsigned pixelBytes = std::max(1, channelsOf(m_colourType) * m_depth / 8);
    if (!unfilterRow(row[-1], row, prev, bytes, pixelBytes))
        return error.set(ErrorCode::Corrupt, "bad adaptive filter value");
    return true;
}

bool Reader::readRow(std::uint8_t* pixels, std::uint8_t* alpha, Error& error) {
    const std::size_t bytes = fileRowBytes(m_width);
    std::uint8_t* row;
    const std::uint8_t* prev;
    if (m_inflater) {
        if (!inflateRow(error)) return false;
        row = m_rowPair.data() + (m_nextRow % 2) * (bytes + 1) + 1;
        prev = m_nextRow ? m_rowPair.data() + ((m_nextRow + 1) % 2) * (bytes + 1) + 1 : nullptr;
    } else {
        row = m_rows.get() + std::size_t(m_nextRow) * (bytes + 1) + 1;
        prev = m_nextRow ? row - (bytes + 1) : nullptr;
    }
    if (!unfilter(row, prev, bytes, error)) return false;
    convert(row, {0, 1, m_width}, pixels, alpha);
    ++m_nextRow;
    return true;
}

bool Reader::readInterlaced(Picture& out, Error& error) {
    std::uint8_t* at = m_rows.get();
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint32_t columns = passCount(m_width, kPassX0[pass], kPassDx[pass]);
        const std::uint32_t rows = passCount(m_height, kPassY0[pass], kPassDy[pass]);
        if (!columns || !rows) continue;
        const std::size_t bytes = fileRowBytes(columns);
        const Sweep sweep{kPassX0[pass], kPassDx[pass], columns};
        for (std::uint32_t r = 0; r < rows; ++r, at += bytes + 1) {
            if (!unfilter(at + 1, r ? at + 1 - (bytes + 1) : nullptr, bytes, error)) return false;
            const std::uint32_t y = kPassY0[pass] + r * kPassDy[pass];
            convert(at + 1, sweep, out.row(y), out.alphaRow(y));
        }
    }
    return true;
}

void Reader::convert(const std::uint8_t* src, const Sweep& sweep, std::uint8_t* pixels, std::uint8_t* alpha) const {
    const std::uint32_t n = sweep.columns;
    std::uint32_t x = sweep.x0;
    const std::uint32_t dx = sweep.dx;
    if (m_colourType == Indexed) {
        if (dx == 1 && m_bpp == m_depth) std::memcpy(pixels, src, fileRowBytes(n));
        for (std::uint32_t i = 0; i < n; ++i, x += dx) {
            const unsigned index = getIndex(src, i, m_depth);
            if (dx != 1 || m_bpp != m_depth) setIndex(pixels, x, m_bpp, index);
            if (alpha) alpha[x] = m_paletteAlpha[index];
        }
        return;
    }
    const bool wide = m_depth == 16;
    if (m_colourType == Gray) {
        const unsigned scale = m_depth == 1 ? 0xff : m_depth == 2 ? 0x55 : m_depth == 4 ? 0x11 : 1;
        for (std::uint32_t i = 0; i < n; ++i, x += dx) {
            const unsigned v = wide ? be16(src + 2 * i) : m_depth == 8 ? src[i] : getIndex(src, i, m_depth);
            pixels[x] = wide ? scale16To8(v) : std::uint8_t(v * scale);
            if (alpha) alpha[x] = v == m_trnsKey[0] ? 0 : 255;
        }
    } else if (m_colourType == GrayAlpha) {
        if (!wide) {
            for (std::uint32_t i = 0; i < n; ++i, x += dx, src += 2) {
                pixels[x] = src[0];
                alpha[x] = src[1];
            }
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i, x += dx, src += 4) {
            pixels[x] = scale16To8(be16(src));
            alpha[x] = scale16To8(be16(src + 2));
        }
    } else if (!wide) {
        const unsigned step = m_colourType == Rgb ? 3 : 4;
        if (dx == 1 && step == 3 && !alpha) {
            std::memcpy(pixels, src, std::size_t(n) * 3);
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i, x += dx, src += step) {
            std::memcpy(pixels + 3 * std::size_t(x), src, 3);
            if (step == 4)
                alpha[x] = src[3];
            else if (alpha)
                alpha[x] = src[0] == m_trnsKey[0] && src[1] == m_trnsKey[1] && src[2] == m_trnsKey[2] ? 0 : 255;
        }
    } else {
        const unsigned step = m_colourType == Rgb ? 6 : 8;
        for (std::uint32_t i = 0; i < n; ++i, x += dx, src += step) {
            std::uint8_t* p = pixels + 3 * std::size_t(x);
            p[0] = scale16To8(be16(src));
            p[1] = scale16To8(be16(src + 2));
            p[2] = scale16To8(be16(src + 4));
            if (step == 8)
                alpha[x] = scale16To8(be16(src + 6));
            else if (alpha)
                alpha[x] = be16(src) == m_trnsKey[0] && be16(src + 2) == m_trnsKey[1] && be16(src + 4) == m_trnsKey[2]
                               ? 0
                               : 255;
        }
    }
}

}  // namespace qelvar::kit::png

namespace qelvar::kit {

namespace {

// The picture without its orientation applied. The reader, and with it the
// inflated rows, is gone before the picture is turned. Rows in order from an
// upright picture without a palette can go through the shrink as they are
// unfiltered; interlaced passes, palettes and turned pictures are decoded
// whole and shrunk afterwards.
bool readPicture(ByteInput& in, Picture& out, ShrinkRequest* shrink, int& orientation, Error& error) {
    png::Reader reader;
    if (!reader.open(in, error)) return false;
    // Rows in order may stream; only 24-bit colour and 8-bit gray shrink as they come.
    const bool rowsInOrder = !reader.interlaced() && reader.orientation() == 1;
    RowSink sink(out, rowsInOrder ? shrink : nullptr, !reader.hasPalette());
    if (!sink.start(reader.width(), reader.height(), reader.bpp(), reader.hasAlpha(), false, error)) return false;
    reader.describe(out);
    if (!(sink.streaming() ? reader.inflateByRows() : reader.inflate(error))) return false;
    if (reader.interlaced()) {
        if (!reader.readInterlaced(out, error)) return false;
    } else {
        while (sink.rowsLeft() > 0) {
            const std::uint32_t band = sink.bandRows();
            for (std::uint32_t i = 0; i < band; ++i)
                if (!reader.readRow(sink.row(i), sink.alphaRow(i), error)) return false;
            sink.rowsDone(band);
        }
    }
    orientation = reader.orientation();
    return reader.finish(error);
}

}  // namespace

bool decodePng(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    MemoryInput input(in.data, in.size);
    return decodePngInput(input, out, shrink, error);
}

bool decodePngInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    int orientation = 1;
    if (!readPicture(in, out, shrink, orientation, error)) {
        out.destroy();
        return false;
    }
    return applyOrientation(out, orientation, error);
}

}  // namespace qelvar::kit
