// Our own TIFF sample reader and the placing of pixels by orientation.
#include "engine/kit/codecs/TiffPixels.h"

#include "engine/kit/codecs/DecoderOutput.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace qelvar::kit::tiff {

Placement placementOf(TIFF* tif, std::uint32_t storedWidth, std::uint32_t storedHeight) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    Placement p;
    p.transpose = orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
    p.width = p.transpose ? storedHeight : storedWidth;
    p.height = p.transpose ? storedWidth : storedHeight;
    switch (orientation) {
    case ORIENTATION_TOPRIGHT: p.flipX = true; break;
    case ORIENTATION_BOTRIGHT: p.flipX = p.flipY = true; break;
    case ORIENTATION_BOTLEFT: p.flipY = true; break;
    case ORIENTATION_RIGHTTOP: p.flipX = true; break;
    case ORIENTATION_RIGHTBOT: p.flipX = p.flipY = true; break;
    case ORIENTATION_LEFTBOT: p.flipY = true; break;
    default: break;
    }
    return p;
}

namespace {

// A run of colours into 8-bit gray or 24-bit pixels, and alpha if wanted.
void putRow(std::uint8_t* row, std::uint8_t* alpha, bool gray, const Rgba* run, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (gray) {
            row[i] = run[i].r;
        } else {
            row[3 * i] = run[i].r;
            row[3 * i + 1] = run[i].g;
            row[3 * i + 2] = run[i].b;
        }
    }
    if (alpha)
        for (std::uint32_t i = 0; i < count; ++i) alpha[i] = run[i].a;
}

}  // namespace

void putRun(Picture& out, const Placement& at, std::uint32_t x, std::uint32_t y, const Rgba* run, std::uint32_t count) {
    const bool gray = out.bpp() == 8;
    if (!at.transpose && !at.flipX) {
        // The common case: the run stays a run.
        std::uint32_t ox, oy;
        at.place(x, y, ox, oy);
        std::uint8_t* alpha = out.alphaRow(oy);
        putRow(out.row(oy) + (gray ? ox : 3 * std::size_t(ox)), alpha ? alpha + ox : nullptr, gray, run, count);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t ox, oy;
        at.place(x + i, y, ox, oy);
        std::uint8_t* alpha = out.alphaRow(oy);
        putRow(out.row(oy) + (gray ? ox : 3 * std::size_t(ox)), alpha ? alpha + ox : nullptr, gray, run + i, 1);
    }
}

namespace {

float halfToFloat(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

struct SampleReader {
    unsigned bits = 8;
    std::uint16_t format = SAMPLEFORMAT_UINT;

    // The sample's stored bits. libtiff has already put whole-byte samples
    // into this machine's byte order; other widths are packed from the most
    // significant bit.
    std::uint64_t raw(const std::uint8_t* row, std::size_t index) const {
        if (bits % 8 == 0) {
            const std::uint8_t* p = row + index * (bits / 8);
            switch (bits) {
            case 8: return p[0];
            case 16: {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case 32: {
                std::uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case 64: {
                std::uint64_t v;
                std::memcpy(&v, p, 8);
                return v;
            }
            default: break;  // 24, 40, 48, 56: byte order of this machine, little end first
            }
            std::uint64_t v = 0;
            for (unsigned i = bits / 8; i-- > 0;) v = (v << 8) | p[i];
            return v;
        }
        std::uint64_t bit = std::uint64_t(index) * bits;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bits; ++i, ++bit) v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    }

    // The sample scaled to 8 bits: integers by their range (signed ones
    // shifted so the smallest value is black), floats from 0.0 to 1.0.
    std::uint8_t to8(const std::uint8_t* row, std::size_t index) const {
        const std::uint64_t v = raw(row, index);
        if (format == SAMPLEFORMAT_IEEEFP) {
            double f;
            if (bits == 16)
                f = halfToFloat(std::uint16_t(v));
            else if (bits == 32) {
                float x;
                std::uint32_t u = std::uint32_t(v);
                std::memcpy(&x, &u, 4);
                f = x;
            } else {
                std::memcpy(&f, &v, 8);
            }
            if (!(f > 0.0)) return 0;  // also NaN
            return f >= 1.0 ? 255 : std::uint8_t(f * 255.0 + 0.5);
        }
        std::uint64_t u = v;
        if (format == SAMPLEFORMAT_INT) u = (v + (std::uint64_t(1) << (bits - 1))) & (~std::uint64_t(0) >> (64 - bits));
        if (bits <= 32) return scaleTo8(std::uint32_t(u), std::uint32_t((std::uint64_t(1) << bits) - 1));
        // Past 32 bits the product would overflow; the top 32 bits round the same
        // but for values within 2^-32 of a step's edge.
        return scaleTo8(std::uint32_t(u >> (bits - 32)), UINT32_MAX);
    }

    // count samples of a row scaled to 8 bits, the usual depths without detours.
    void toBytes(const std::uint8_t* row, std::size_t count, std::uint8_t* out) const {
        if (format == SAMPLEFORMAT_UINT && bits == 8) {
            std::memcpy(out, row, count);
        } else if (format == SAMPLEFORMAT_UINT && bits == 16) {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t v;
                std::memcpy(&v, row + 2 * i, 2);
                out[i] = scale16To8(v);
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) out[i] = to8(row, i);
        }
    }
};

enum class Model { Gray, GrayInverted, Palette, Rgb, Cmyk };

struct SampleLayout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samplesPerPixel = 1;
    int colourChannels = 1;
    int alphaChannel = -1;  // index of the alpha sample, or -1
    bool alphaPremultiplied = false;
    bool separatePlanes = false;
    Model model = Model::Gray;
    SampleReader reader;
    std::vector<Rgba> palette;  // Model::Palette: 2^bits entries
};

bool describeSamples(TIFF* tif, std::uint16_t photometric, SampleLayout& s, Error& error) {
    std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &s.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);

    const bool integer = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
    const bool floating = format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32 || bits == 64);
    if (bits == 0 || bits > 64 || !(integer || floating)) {
        return error.set(ErrorCode::Unsupported, "Unsupported TIFF sample format");
    }
    s.reader = {bits, format};
    s.separatePlanes = planar == PLANARCONFIG_SEPARATE && s.samplesPerPixel > 1;
    s.colourChannels = int(s.samplesPerPixel) - int(extraCount);
    if (extraCount > 0 && s.colourChannels >= 1 &&
        (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        s.alphaChannel = s.colourChannels;
        s.alphaPremultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }

    int needed = 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: s.model = Model::Gray; break;
    case PHOTOMETRIC_MINISWHITE: s.model = Model::GrayInverted; break;
    case PHOTOMETRIC_RGB:
        s.model = Model::Rgb;
        needed = 3;
        break;
    case PHOTOMETRIC_SEPARATED:
        s.model = Model::Cmyk;
        needed = 3;
        break;
    case PHOTOMETRIC_PALETTE: {
        s.model = Model::Palette;
        std::uint16_t *red, *green, *blue;
        if (!integer || bits > 16 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            return error.set(ErrorCode::Unsupported, "Unsupported TIFF palette");
        }
        const std::size_t entries = std::size_t(1) << bits;
        // Some old writers stored 8-bit colour maps; real 16-bit maps have
        // entries above 255.
        const bool eightBit = std::all_of(red, red + entries, [](std::uint16_t v) { return v < 256; }) &&
                              std::all_of(green, green + entries, [](std::uint16_t v) { return v < 256; }) &&
                              std::all_of(blue, blue + entries, [](std::uint16_t v) { return v < 256; });
        // Unlike samples, 16-bit maps are shifted back, not rounded: most
        // writers store an 8-bit map shifted up by 8, which only that undoes.
        const int shift = eightBit ? 0 : 8;
        s.palette.resize(entries);
        for (std::size_t i = 0; i < entries; ++i)
            s.palette[i] = {std::uint8_t(red[i] >> shift), std::uint8_t(green[i] >> shift),
                            std::uint8_t(blue[i] >> shift), 255};
        break;
    }
    default: return error.set(ErrorCode::Unsupported, "Unsupported TIFF colour model");
    }
    if (s.colourChannels < needed) {
        return error.set(ErrorCode::Corrupt, "Too few TIFF colour samples");
    }
    return true;
}

// One strip or tile, with a buffer per plane that the pixels need, and one
// of its rows at a time with the samples scaled to 8 bits.
struct Block {
    std::vector<std::vector<std::uint8_t>> planes;
    std::size_t rowBytes = 0;
    std::vector<std::vector<std::uint8_t>> scaled;
};

// The colours of row r of a block, columns 0..count-1.
void blockRow(const SampleLayout& s, Block& block, std::uint32_t r, std::uint32_t count, Rgba* run) {
    const int channels = std::min(s.colourChannels, 4);
    const std::size_t offset = std::size_t(r) * block.rowBytes;
    if (s.model == Model::Palette) {
        const std::uint8_t* indices = block.planes[0].data() + offset;
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint64_t i = s.reader.raw(indices, s.separatePlanes ? x : std::size_t(x) * s.samplesPerPixel);
            run[x] = i < s.palette.size() ? s.palette[i] : Rgba{};
        }
        if (s.alphaChannel < 0) return;
    }
    const std::size_t perPixel = s.separatePlanes ? 1 : s.samplesPerPixel;
    // Palette indices are looked up as they are; every other sample is scaled.
    auto scaled = [&](std::size_t plane) {
        if (!s.separatePlanes) return s.model != Model::Palette || s.alphaChannel >= 0;
        if (int(plane) == s.alphaChannel) return true;
        return s.model != Model::Palette && int(plane) < channels;
    };
    // A pixel may carry thousands of extra samples that no colour is made
    // of: only those used are scaled, so the time follows the pixels.
    const std::size_t used = std::size_t(s.model == Model::Palette ? 0 : channels) + (s.alphaChannel >= 0 ? 1 : 0);
    if (!s.separatePlanes && perPixel > used) {
        const std::uint8_t* samples = block.planes[0].data() + offset;
        std::uint8_t* out = block.scaled[0].data();
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::size_t first = std::size_t(x) * perPixel;
            if (s.model != Model::Palette)
                for (int c = 0; c < channels; ++c) out[first + c] = s.reader.to8(samples, first + c);
            if (s.alphaChannel >= 0)
                out[first + s.alphaChannel] = s.reader.to8(samples, first + std::size_t(s.alphaChannel));
        }
    } else {
        for (std::size_t p = 0; p < block.planes.size(); ++p)
            if (scaled(p)) s.reader.toBytes(block.planes[p].data() + offset, count * perPixel, block.scaled[p].data());
    }
    auto sample = [&](std::uint32_t x, int channel) {
        return s.separatePlanes ? block.scaled[std::size_t(channel)][x]
                                : block.scaled[0][x * perPixel + std::size_t(channel)];
    };
    for (std::uint32_t x = 0; x < count; ++x) {
        const std::uint8_t a = s.alphaChannel >= 0 ? sample(x, s.alphaChannel) : 255;
        if (s.model == Model::Palette) {
            run[x].a = a;
            continue;
        }
        std::uint8_t v[4] = {0, 0, 0, 0};
        for (int c = 0; c < channels; ++c) v[c] = sample(x, c);
        if (s.alphaPremultiplied)
            for (int c = 0; c < channels; ++c) v[c] = unpremultiply(v[c], a);
        switch (s.model) {
        case Model::Gray: run[x] = {v[0], v[0], v[0], a}; break;
        case Model::GrayInverted: {
            const auto g = std::uint8_t(255 - v[0]);
            run[x] = {g, g, g, a};
            break;
        }
        case Model::Rgb: run[x] = {v[0], v[1], v[2], a}; break;
        case Model::Cmyk: {
            const unsigned k = channels >= 4 ? 255u - v[3] : 255u;
            auto ink = [k](unsigned c) { return std::uint8_t(((255u - c) * k + 127) / 255); };
            run[x] = {ink(v[0]), ink(v[1]), ink(v[2]), a};
            break;
        }
        case Model::Palette: break;
        }
    }
}

// 8-bit RGB or gray, with or without a straight alpha sample after the
// colours, all in one plane: the picture's bytes as they are stored.
bool storedAsMade(const SampleLayout& s) {
    const unsigned colours = s.model == Model::Rgb ? 3 : s.model == Model::Gray ? 1 : 0;
    return colours && !s.separatePlanes && s.reader.bits == 8 && s.reader.format == SAMPLEFORMAT_UINT &&
           !s.alphaPremultiplied && s.samplesPerPixel == colours + (s.alphaChannel >= 0 ? 1 : 0);
}

// count pixels of such samples into a row of the picture and its alpha row.
void copyAsStored(const SampleLayout& s, const std::uint8_t* samples, std::uint32_t count, std::uint8_t* row,
                  std::uint8_t* alpha) {
    const std::size_t colours = s.model == Model::Rgb ? 3 : 1;
    if (s.alphaChannel < 0) {
        std::memcpy(row, samples, count * colours);
        return;
    }
    for (std::uint32_t x = 0; x < count; ++x, samples += colours + 1, row += colours) {
        std::memcpy(row, samples, colours);
        alpha[x] = samples[colours];
    }
}

}  // namespace

bool decodeSamples(TIFF* tif, std::uint16_t photometric, Picture& out, Error& error, ShrinkRequest* shrink) {
    SampleLayout s;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height);
    if (!describeSamples(tif, photometric, s, error)) return false;
    const bool gray = s.model == Model::Gray || s.model == Model::GrayInverted;
    const Placement at = placementOf(tif, s.width, s.height);
    const bool tiled = TIFFIsTiled(tif);
    // An upright picture gives its rows in order: a strip's at once, a row of
    // tiles' once its last tile is in. Turned pictures are placed piece by
    // piece into the whole picture.
    const bool upright = !at.transpose && !at.flipX && !at.flipY;
    RowSink sink(out, upright ? shrink : nullptr);
    if (!sink.start(at.width, at.height, gray ? 8 : 24, s.alphaChannel >= 0, false, error)) return false;

    std::uint32_t blockWidth = s.width, blockHeight = s.height;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
        blockHeight = std::min(blockHeight, s.height);
    }
    const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    Block block;
    block.rowBytes = std::size_t(tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif));
    const std::uint64_t samplesPerRow = std::uint64_t(blockWidth) * (s.separatePlanes ? 1 : s.samplesPerPixel);
    if (blockWidth == 0 || blockHeight == 0 || blockBytes <= 0 || blockBytes > kMaxBlockBytes ||
        block.rowBytes * 8 < samplesPerRow * s.reader.bits ||
        std::uint64_t(block.rowBytes) * blockHeight > std::uint64_t(blockBytes)) {
        return error.set(ErrorCode::Corrupt, "Bad TIFF strip or tile layout");
    }
    // Only the planes that make up a pixel are read: colours (at most four) and alpha.
    const int planesNeeded =
        s.separatePlanes ? (s.alphaChannel >= 0 ? s.alphaChannel + 1 : std::min(s.colourChannels, 4)) : 1;
    block.planes.assign(std::size_t(planesNeeded), std::vector<std::uint8_t>(std::size_t(blockBytes)));
    block.scaled.assign(std::size_t(planesNeeded), std::vector<std::uint8_t>(samplesPerRow));
    std::vector<Rgba> run(blockWidth);
    // Rows that flow from tiles are gathered a row of tiles at a time: its
    // pixels as they go on, never the tiles' stored samples side by side.
    Picture tileRow;
    if (tiled && sink.passesRows() &&
        !createPicture(tileRow, s.width, std::min(blockHeight, s.height), gray ? 8 : 24, error, s.alphaChannel >= 0))
        return false;
    const std::size_t tileRowBytes = std::size_t(s.width) * (gray ? 1 : 3);
    const bool asStored = storedAsMade(s);

    for (std::uint32_t y0 = 0; y0 < s.height; y0 += blockHeight) {
        // A stream may want no more rows, or none at all.
        if (sink.passesRows() && sink.rowsLeft() == 0) break;
        const std::uint32_t rows = std::min(blockHeight, s.height - y0);
        for (std::uint32_t x0 = 0; x0 < s.width; x0 += blockWidth) {
            for (int p = 0; p < planesNeeded; ++p) {
                const bool skip = s.separatePlanes && p >= std::min(s.colourChannels, 4) && p != s.alphaChannel;
                if (skip) continue;
                const auto sample = std::uint16_t(p);
                const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, sample),
                                                                 block.planes[p].data(), blockBytes)
                                           : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, sample),
                                                                  block.planes[p].data(), blockBytes);
                if (got < 0) return false;  // libtiff has said why
            }
            const std::uint32_t cols = std::min(blockWidth, s.width - x0);
            for (std::uint32_t r = 0; r < rows; ++r) {
                // Where the run lands as it is: none for a turned picture.
                std::uint8_t *to = nullptr, *alphaTo = nullptr;
                if (tileRow.isValid() || (upright && !sink.passesRows())) {
                    Picture& dst = tileRow.isValid() ? tileRow : out;
                    const std::uint32_t y = tileRow.isValid() ? r : y0 + r;
                    to = dst.row(y) + std::size_t(x0) * (gray ? 1 : 3);
                    alphaTo = dst.alphaRow(y) ? dst.alphaRow(y) + x0 : nullptr;
                } else if (sink.passesRows()) {
                    to = sink.row(0);
                    alphaTo = sink.alphaRow(0);
                }
                if (to && asStored) {
                    copyAsStored(s, block.planes[0].data() + std::size_t(r) * block.rowBytes, cols, to, alphaTo);
                } else {
                    blockRow(s, block, r, cols, run.data());
                    if (to)
                        putRow(to, alphaTo, gray, run.data(), cols);
                    else
                        putRun(out, at, x0, y0 + r, run.data(), cols);
                }
                if (sink.passesRows() && !tileRow.isValid()) sink.rowsDone(1);
            }
        }
        if (!tileRow.isValid()) continue;
        for (std::uint32_t r = 0; r < rows && sink.rowsLeft() > 0; ++r) {
            std::memcpy(sink.row(0), tileRow.row(r), tileRowBytes);
            if (std::uint8_t* alpha = sink.alphaRow(0)) std::memcpy(alpha, tileRow.alphaRow(r), s.width);
            sink.rowsDone(1);
        }
    }
    return true;
}

}  // namespace qelvar::kit::tiff
