// JPEG 2000 read over OpenJPEG: JP2 files and bare code streams (JPC, J2K),
// either flavour whichever reader was asked.
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/Jpeg2000Packets.h"
#include "engine/kit/codecs/OpenJpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qelvar::kit {

using namespace openjpeg;

namespace {

// OpenJPEG holds every decoded sample as a 32-bit integer, besides the
// picture it is turned into. Half a gigabyte of them (a 44-megapixel colour
// picture) is as much as a decode may take; a few hundred bytes of code
// stream can declare that much.
constexpr std::uint64_t kMaxDecodedSamples = kMaxPixelBytes / 2;

bool isJp2File(ByteSpan in) {
    static const std::uint8_t signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return in.size >= sizeof signature && std::memcmp(in.data, signature, sizeof signature) == 0;
}

// A code stream opens with SOC and then SIZ.
bool isCodeStream(ByteSpan in) {
    return in.size >= 4 && in.data[0] == 0xFF && in.data[1] == 0x4F && in.data[2] == 0xFF && in.data[3] == 0x51;
}

// The bit depth a JP2 file's image header promises for every component
// (255: they differ), or -1 when there is no such header.
int promisedBitDepth(ByteSpan in) {
    const ByteSpan header = findBox(in.data, in.data + in.size, "jp2h");
    if (!header.data) return -1;
    const ByteSpan image = findBox(header.data, header.data + header.size, "ihdr");
    return image.size >= 14 ? image.data[10] : -1;
}

// What the code stream's size marker declares, read before OpenJPEG reads
// the header; a zero is what it cannot tell (no size marker where it
// belongs, a zero step or tile size), which is left to OpenJPEG.
struct SizeMarker {
    std::uint64_t tiles = 0, components = 0;
    std::uint64_t width = 0, height = 0;  // of the first component
};

// The code stream: a JP2 file's contiguous code stream box, or all of a bare
// code stream.
ByteSpan codeStreamOf(ByteSpan in, bool jp2) { return jp2 ? findBox(in.data, in.data + in.size, "jp2c") : in; }

SizeMarker readSizeMarker(ByteSpan stream) {
    SizeMarker size;
    const std::uint8_t* p = stream.data;
    if (!p || stream.size < 45 || p[0] != 0xFF || p[1] != 0x4F || p[2] != 0xFF || p[3] != 0x51) return size;
    const std::uint64_t x1 = ByteReader::u32be(p + 8), y1 = ByteReader::u32be(p + 12);
    const std::uint64_t x0 = ByteReader::u32be(p + 16), y0 = ByteReader::u32be(p + 20);
    const std::uint64_t tileWidth = ByteReader::u32be(p + 24), tileHeight = ByteReader::u32be(p + 28);
    const std::uint64_t tileX0 = ByteReader::u32be(p + 32), tileY0 = ByteReader::u32be(p + 36);
    const std::uint64_t stepX = p[43], stepY = p[44];
    auto ceilDiv = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
    size.components = std::uint64_t(p[40]) << 8 | p[41];
    if (tileWidth != 0 && tileHeight != 0 && tileX0 < x1 && tileY0 < y1)
        size.tiles = ceilDiv(x1 - tileX0, tileWidth) * ceilDiv(y1 - tileY0, tileHeight);
    if (stepX != 0 && stepY != 0 && x0 < x1 && y0 < y1) {
        size.width = ceilDiv(x1, stepX) - ceilDiv(x0, stepX);
        size.height = ceilDiv(y1, stepY) - ceilDiv(y0, stepY);
    }
    return size;
}

// Whether the kit takes the picture: its first component within the memory
// cap and its tiles and components within kMostTileComponents. OpenJPEG
// allocates for every tile as it reads the header: a few hundred bytes
// declaring thousands of tiles of a picture far over the cap took it half a
// gigabyte.
bool fitsCaps(const SizeMarker& size) {
    if (size.tiles > kMostTileComponents || size.tiles * size.components > kMostTileComponents) return false;
    if (size.width == 0) return true;
    return size.width <= UINT32_MAX && size.height <= UINT32_MAX &&
           Picture::fitsMemoryCap(std::uint32_t(size.width), std::uint32_t(size.height), 24);
}

// Sample indices of a component along one axis for the picture's pixels:
// pixel i of component 0 sits at reference position (start0 + i) * step0.
std::vector<std::uint32_t> axisMap(std::uint32_t count, std::uint32_t start0, std::uint32_t step0, std::uint32_t start,
                                   std::uint32_t step, std::uint32_t size) {
    std::vector<std::uint32_t> map(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t reference = (std::uint64_t(start0) + i) * step0;
        const std::uint64_t index = reference / step;
        map[i] = std::uint32_t(std::clamp<std::uint64_t>(index, start, std::uint64_t(start) + size - 1) - start);
    }
    return map;
}

// One component as it is drawn on the picture's grid (that of component 0):
// which of its samples lands on each column and row. Components sampled more
// coarsely than component 0 are spread over the pixels they cover.
//
// Made a row at a time: the component's own row turned into bytes once (a
// coarse component's row serves several of the picture's), then spread over
// the picture's columns, or used as it is when the component is sampled as
// finely as component 0.
class ComponentMap {
public:
    ComponentMap() = default;
    ComponentMap(const opj_image_comp_t& comp, const opj_image_comp_t& first)
        : m_comp(&comp), m_column(axisMap(first.w, first.x0, first.dx, comp.x0, comp.dx, comp.w)),
          m_row(axisMap(first.h, first.y0, first.dy, comp.y0, comp.dy, comp.h)), m_bytes(comp.w) {
        const unsigned prec = std::clamp<unsigned>(comp.prec, 1, 32);
        m_max = (std::uint64_t(1) << prec) - 1;
        m_offset = comp.sgnd ? std::int64_t(1) << (prec - 1) : 0;
        m_sameColumns = comp.w == first.w;
        for (std::uint32_t x = 0; m_sameColumns && x < first.w; ++x) m_sameColumns = m_column[x] == x;
    }

    // The picture's row y of this component, first.w bytes. The pointer
    // holds until the next call.
    const std::uint8_t* row(std::uint32_t y, std::uint8_t* spread) {
        if (m_row[y] != m_bytesRow) {
            toBytes(m_comp->data + std::size_t(m_row[y]) * m_comp->w);
            m_bytesRow = m_row[y];
        }
        if (m_sameColumns) return m_bytes.data();
        for (std::size_t x = 0; x < m_column.size(); ++x) spread[x] = m_bytes[m_column[x]];
        return spread;
    }

private:
    // Samples are clamped to the component's range before the offset is
    // added, so that a damaged stream's samples cannot overflow; within 31
    // bits that is plain 32-bit arithmetic, which the compiler vectorises.
    void toBytes(const OPJ_INT32* samples) {
        const std::int64_t low = -m_offset, high = std::int64_t(m_max) - m_offset;
        if (low < INT32_MIN || high > INT32_MAX) {  // 32-bit unsigned samples
            for (std::size_t x = 0; x < m_bytes.size(); ++x)
                m_bytes[x] = scaleTo8(std::uint32_t(std::max(samples[x], 0)), UINT32_MAX);
            return;
        }
        const auto low32 = std::int32_t(low), high32 = std::int32_t(high);
        const auto offset = std::uint32_t(m_offset);
        const auto max = std::uint32_t(m_max);
        if (max > 0xFFFF) {  // rare depths whose table would outweigh the rows
            for (std::size_t x = 0; x < m_bytes.size(); ++x)
                m_bytes[x] = scaleTo8(std::uint32_t(std::clamp(samples[x], low32, high32)) + offset, max);
            return;
        }
        // Every level rounded once, so that a row costs a lookup a sample.
        if (m_scaled.empty()) {
            m_scaled.resize(std::size_t(max) + 1);
            for (std::uint32_t v = 0; v <= max; ++v) m_scaled[v] = scaleTo8(v, max);
        }
        for (std::size_t x = 0; x < m_bytes.size(); ++x)
            m_bytes[x] = m_scaled[std::uint32_t(std::clamp(samples[x], low32, high32)) + offset];
    }

    const opj_image_comp_t* m_comp = nullptr;
    std::vector<std::uint32_t> m_column, m_row;
    std::vector<std::uint8_t> m_bytes;   // the component's row m_bytesRow, as bytes
    std::vector<std::uint8_t> m_scaled;  // each level's byte, made on the first row
    std::uint32_t m_bytesRow = UINT32_MAX;
    std::int64_t m_offset = 0;  // makes signed samples start at zero
    std::uint64_t m_max = 255;
    bool m_sameColumns = false;
};

std::uint8_t clampByte(double v) { return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

Rgba yccToRgb(int y, int cb, int cr) {
    const double b = cb - 128.0, r = cr - 128.0;
    return {clampByte(y + 1.402 * r), clampByte(y - 0.344136 * b - 0.714136 * r), clampByte(y + 1.772 * b), 255};
}

Rgba cmykToRgb(unsigned c, unsigned m, unsigned y, unsigned k) {
    auto ink = [k](unsigned v) { return std::uint8_t(((255 - v) * (255 - k) + 127) / 255); };
    return {ink(c), ink(m), ink(y), 255};
}

enum class Colours { Gray, Rgb, Ycc, Cmyk };

bool validComponent(const opj_image_comp_t& c) {
    return c.data != nullptr && c.w != 0 && c.h != 0 && c.dx != 0 && c.dy != 0 && c.prec >= 1 && c.prec <= 32;
}

bool toPicture(const opj_image_t& image, Picture& out, Error& error) {
    const std::uint32_t n = image.numcomps;
    for (std::uint32_t i = 0; i < std::min(n, 5u); ++i)
        if (!validComponent(image.comps[i])) {
            return error.set(ErrorCode::Corrupt, "JPEG 2000 component without samples");
        }
    const opj_image_comp_t& first = image.comps[0];

    Colours colours = Colours::Gray;
    if (n >= 4 && image.color_space == OPJ_CLRSPC_CMYK) {
        colours = Colours::Cmyk;
    } else if (n >= 3 && !image.comps[1].alpha && !image.comps[2].alpha) {
        // Code streams carry no colour space; subsampled chroma means YCbCr
        // that the encoder could not turn into RGB itself.
        const bool chromaSubsampled = image.comps[1].dx > first.dx || image.comps[1].dy > first.dy ||
                                      image.comps[2].dx > first.dx || image.comps[2].dy > first.dy;
        const bool ycc =
            image.color_space == OPJ_CLRSPC_SYCC ||
            (chromaSubsampled && image.color_space != OPJ_CLRSPC_SRGB && image.color_space != OPJ_CLRSPC_GRAY);
        colours = ycc ? Colours::Ycc : Colours::Rgb;
    }
    const std::uint32_t colourCount = colours == Colours::Gray ? 1 : colours == Colours::Cmyk ? 4 : 3;
    // Alpha: the component the file marks so, else the one after the colours
    // of a gray + alpha or RGB + alpha picture.
    std::int64_t alphaIndex = -1;
    for (std::uint32_t i = colourCount; i < std::min(n, 5u); ++i)
        if (image.comps[i].alpha) {
            alphaIndex = i;
            break;
        }
    if (alphaIndex < 0 && colours != Colours::Cmyk && n == colourCount + 1) alphaIndex = colourCount;

    const bool gray = colours == Colours::Gray;
    if (!out.create(first.w, first.h, gray ? 8 : 24, alphaIndex >= 0)) {
        error = out.error();
        return false;
    }
    std::vector<ComponentMap> maps;
    for (std::uint32_t i = 0; i < colourCount; ++i) maps.emplace_back(image.comps[i], first);
    ComponentMap alpha;
    if (alphaIndex >= 0) alpha = ComponentMap(image.comps[alphaIndex], first);

    std::vector<std::uint8_t> spread(std::size_t(first.w) * 4);
    const std::uint8_t* c[4] = {};
    for (std::uint32_t y = 0; y < first.h; ++y) {
        for (std::uint32_t i = 0; i < colourCount; ++i) c[i] = maps[i].row(y, spread.data() + std::size_t(i) * first.w);
        std::uint8_t* row = out.row(y);
        if (gray) {
            std::memcpy(row, c[0], first.w);
        } else {
            for (std::uint32_t x = 0; x < first.w; ++x) {
                Rgba p;
                switch (colours) {
                case Colours::Ycc: p = yccToRgb(c[0][x], c[1][x], c[2][x]); break;
                case Colours::Cmyk: p = cmykToRgb(c[0][x], c[1][x], c[2][x], c[3][x]); break;
                default: p = {c[0][x], c[1][x], c[2][x], 255}; break;
                }
                row[3 * x] = p.r;
                row[3 * x + 1] = p.g;
                row[3 * x + 2] = p.b;
            }
        }
        if (alphaIndex >= 0) std::memcpy(out.alphaRow(y), alpha.row(y, spread.data()), first.w);
    }
    return true;
}

// The header is read first, so that nothing is decoded for a picture the kit
// would refuse or whose components would not fit in memory.
bool checkHeader(opj_codec_t* codec, const opj_image_t& image, int promisedDepth, Error& error) {
    if (image.numcomps == 0) {
        return error.set(ErrorCode::Corrupt, "JPEG 2000 picture without components");
    }
    // OpenJPEG only warns when the file's header and its code stream disagree
    // on the components' depth; such files are damaged.
    if (promisedDepth >= 0 && promisedDepth != 255)
        for (std::uint32_t i = 0; i < image.numcomps; ++i)
            if (image.comps[i].prec != std::uint32_t(promisedDepth & 0x7F) + 1 ||
                image.comps[i].sgnd != std::uint32_t(promisedDepth >> 7)) {
                return error.set(ErrorCode::Corrupt, "JP2 header does not match its code stream");
            }
    const opj_image_comp_t& first = image.comps[0];
    if (first.w == 0 || first.h == 0) {
        return error.set(ErrorCode::Corrupt, "Empty JPEG 2000 picture");
    }
    if (!Picture::fitsMemoryCap(first.w, first.h, 24)) {
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(first.w, first.h, 24));
    }
    // Pictures with many components (some have hundreds) are drawn from their
    // first ones; only those are decoded.
    const std::uint32_t used = std::min(image.numcomps, 5u);
    if (used < image.numcomps) {
        const OPJ_UINT32 indices[5] = {0, 1, 2, 3, 4};
        if (!opj_set_decoded_components(codec, used, indices, OPJ_FALSE)) return false;
    }
    std::uint64_t samples = 0;
    for (std::uint32_t i = 0; i < used; ++i) samples += std::uint64_t(image.comps[i].w) * image.comps[i].h;
    if (samples > kMaxDecodedSamples) {
        return error.set(ErrorCode::OverMemoryCap, kMaxMemoryError);
    }
    return true;
}

// Either flavour is read whichever reader was asked: a file's name does not
// always tell a JP2 file from a bare code stream.
bool decodeJpeg2000(ByteSpan in, Picture& out, Error& error) {
    const bool jp2 = isJp2File(in);
    if (!jp2 && !isCodeStream(in)) {
        return error.set(ErrorCode::NotThisFormat, "Not a JPEG 2000 file");
    }
    const ByteSpan codeStream = codeStreamOf(in, jp2);
    const SizeMarker size = readSizeMarker(codeStream);
    if (!fitsCaps(size)) return error.set(ErrorCode::OverMemoryCap, kMaxMemoryError);
    if (declaredPackets(codeStream) > kMostPackets) {
        return error.set(ErrorCode::Unsupported, "JPEG 2000: more packets than the kit reads");
    }
    MemoryStream memory;
    memory.data = in.data;
    memory.size = in.size;
    StreamPtr stream = makeStream(memory, true);
    CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!stream || !codec) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    LibraryError libraryError;
    silence(codec.get(), libraryError);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    bool ok = opj_setup_decoder(codec.get(), &parameters) &&
              opj_codec_set_threads(codec.get(), codecThreads(size.width * size.height)) &&
              opj_read_header(stream.get(), codec.get(), &raw);
    ImagePtr image(raw);
    ok = ok && checkHeader(codec.get(), *image, jp2 ? promisedBitDepth(in) : -1, error) &&
         opj_decode(codec.get(), stream.get(), image.get()) && opj_end_decompress(codec.get(), stream.get()) &&
         toPicture(*image, out, error);
    if (ok && image->icc_profile_buf) out.setIccProfile(image->icc_profile_buf, image->icc_profile_len);
    if (!ok) {
        out.destroy();
        if (!error.failed()) {
            // OpenJPEG says why, not what kind of failure it was: its words
            // about memory and the data running out are plain enough.
            ErrorCode code = memory.pos >= memory.size ? ErrorCode::Truncated : ErrorCode::Corrupt;
            if (std::strstr(libraryError.text, "memory")) code = ErrorCode::OutOfMemory;
            error.set(code, libraryError.any() ? libraryError.text : "Bad JPEG 2000 data");
        }
    }
    return ok;
}

}  // namespace

bool decodeJp2(ByteSpan in, Picture& out, Error& error) { return decodeJpeg2000(in, out, error); }

bool decodeJpc(ByteSpan in, Picture& out, Error& error) { return decodeJpeg2000(in, out, error); }

}  // namespace qelvar::kit
