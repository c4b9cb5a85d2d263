#include "engine/kit/JpegCoefficients.h"

#include "engine/kit/codecs/JpegSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <jpeglib.h>

namespace qelvar::kit {

using jpeg::Session;

namespace {

// An EXIF orientation as what it does to the stored blocks: a transpose
// first, then mirrors of the result.
struct Turn {
    bool transpose = false, mirrorColumns = false, mirrorRows = false;
};

Turn turnFor(int orientation) {
    switch (orientation) {
    case 2: return {false, true, false};
    case 3: return {false, true, true};
    case 4: return {false, false, true};
    case 5: return {true, false, false};
    case 6: return {true, true, false};
    case 7: return {true, true, true};
    case 8: return {true, false, true};
    default: return {};
    }
}

// The upright grid of a header, or why the picture cannot be turned upright
// losslessly: a mirror moves the edge opposite the mirror's axis to the
// other side, and a partial iMCU there would land at the picture's start,
// where the grid must begin.
bool gridOf(const jpeg_decompress_struct& cinfo, const Turn& turn, JpegGrid& grid, std::string& why) {
    const std::uint32_t stepX = std::uint32_t(cinfo.max_h_samp_factor) * DCTSIZE;
    const std::uint32_t stepY = std::uint32_t(cinfo.max_v_samp_factor) * DCTSIZE;
    const std::uint32_t width = cinfo.image_width, height = cinfo.image_height;
    // Which stored side each mirror turns over.
    const bool columnsMirrored = turn.transpose ? turn.mirrorRows : turn.mirrorColumns;
    const bool rowsMirrored = turn.transpose ? turn.mirrorColumns : turn.mirrorRows;
    if (columnsMirrored && width % stepX != 0) {
        why = "its EXIF orientation would move its partial block column (the width, " + std::to_string(width) +
              ", is no multiple of " + std::to_string(stepX) + ")";
        return false;
    }
    if (rowsMirrored && height % stepY != 0) {
        why = "its EXIF orientation would move its partial block row (the height, " + std::to_string(height) +
              ", is no multiple of " + std::to_string(stepY) + ")";
        return false;
    }
    grid = turn.transpose ? JpegGrid{height, width, stepY, stepX} : JpegGrid{width, height, stepX, stepY};
    return true;
}

bool sameHuffmanTable(const JHUFF_TBL* a, const JHUFF_TBL* b) {
    if (!a || !b) return a == b;
    int symbols = 0;
    for (int i = 1; i <= 16; ++i) {
        if (a->bits[i] != b->bits[i]) return false;
        symbols += a->bits[i];
    }
    return std::memcmp(a->huffval, b->huffval, std::size_t(std::min(symbols, 256))) == 0;
}

// Ceiling of a / b for the block arithmetic below.
std::uint32_t roundUpDiv(std::uint64_t a, std::uint64_t b) { return std::uint32_t((a + b - 1) / b); }

}  // namespace

// One component's blocks as the picture is shown: a row pointer per block row.
struct Plane {
    std::uint32_t blocksWide = 0, blocksHigh = 0;
    int h = 1, v = 1;  // sampling factors, upright
    std::vector<JBLOCKROW> rows;
    std::unique_ptr<JBLOCK[]> turned;  // the blocks, when the orientation moved them
};

struct JpegCoefficients::State {
    Session session;
    jpeg_decompress_struct source;
    bool created = false;
    Turn turn;
    std::vector<Plane> planes;
    std::vector<std::uint8_t> icc, exif, xmp;
    // Kept here rather than on the stack, as the library may jump past a
    // stack frame at any of its calls.
    std::string why;
    std::vector<JBLOCKROW> stored;

    ~State() {
        if (created) jpeg_destroy_decompress(&source);
    }
};

JpegCoefficients::JpegCoefficients() = default;
JpegCoefficients::~JpegCoefficients() = default;

namespace {

bool startsLikeJpeg(ByteInput& in) {
    std::uint8_t head[2];
    return in.size() >= 4 && in.read(0, head, 2) == 2 && head[0] == 0xFF && head[1] == 0xD8;
}

// What the coefficients of the picture take once read, and turned when the
// orientation moves them.
std::uint64_t coefficientBytes(const jpeg_decompress_struct& cinfo, const Turn& turn) {
    const bool moved = turn.transpose || turn.mirrorColumns || turn.mirrorRows;
    return jpeg::blockCount(cinfo) * sizeof(JBLOCK) * (moved ? 2 : 1);
}

}  // namespace

std::optional<JpegGrid> losslessJpegGrid(const std::uint8_t* data, std::size_t size, std::string* why) {
    MemoryInput in(data, size);
    return losslessJpegGrid(in, why);
}

bool JpegCoefficients::read(const std::uint8_t* data, std::size_t size, Error& error) {
    MemoryInput in(data, size);
    return read(in, error);
}

std::optional<JpegGrid> losslessJpegGrid(ByteInput& in, std::string* why) {
    if (!startsLikeJpeg(in)) return std::nullopt;
    Session s;
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    if (setjmp(s.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg::startDecompress(cinfo, s, in);
    jpeg_read_header(&cinfo, TRUE);
    JpegGrid grid;
    std::string reason;
    const bool upright = gridOf(cinfo, turnFor(jpeg::orientationOf(cinfo)), grid, reason);
    jpeg_destroy_decompress(&cinfo);
    if (!upright && why) *why = reason;
    return upright ? std::optional(grid) : std::nullopt;
}

bool JpegCoefficients::read(ByteInput& in, Error& error) try {
    m_state.reset();
    if (!startsLikeJpeg(in)) return error.set(ErrorCode::NotThisFormat, "Not a JPEG file");
    auto state = std::make_unique<State>();
    State& st = *state;
    Session& s = st.session;
    jpeg_decompress_struct& cinfo = st.source;
    std::memset(&cinfo, 0, sizeof cinfo);
    if (setjmp(s.jump)) return error.set(s.code, s.message);  // the state's end destroys the library object
    st.created = true;
    jpeg::startDecompress(cinfo, s, in);
    jpeg_read_header(&cinfo, TRUE);
    jpeg::checkProgressiveData(cinfo, s);
    st.turn = turnFor(jpeg::orientationOf(cinfo));
    if (!gridOf(cinfo, st.turn, m_grid, st.why)) return error.set(ErrorCode::Unsupported, st.why);
    // The library keeps every coefficient within its memory cap; a picture
    // over it is refused here, in words, before any is read.
    if (const std::uint64_t bytes = coefficientBytes(cinfo, st.turn); bytes > std::uint64_t(jpeg::kLibraryMemoryCap)) {
        st.why = "its coefficients would take " + std::to_string(bytes >> 20) + " MiB, more than the " +
                 std::to_string(jpeg::kLibraryMemoryCap >> 20) + " MiB they may";
        return error.set(ErrorCode::Unsupported, st.why);
    }
    // A piece of CMYK data always says how its inks are stored (libjpeg
    // writes an Adobe marker), and readers take an Adobe marker's CMYK as
    // inverted: a source that stores plain inks without one would change.
    if ((cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) && !cinfo.saw_Adobe_marker)
        return error.set(ErrorCode::Unsupported, "its CMYK data carries no Adobe marker");
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        st.icc.assign(icc, icc + iccSize);
        std::free(icc);
    }
    const jpeg::App1Metadata metadata = jpeg::app1Metadata(cinfo);
    if (metadata.exif) st.exif.assign(metadata.exif, metadata.exif + metadata.exifSize);
    if (metadata.xmp) st.xmp.assign(metadata.xmp, metadata.xmp + metadata.xmpSize);

    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    // Refused where the decoder refuses: data that ends before the last row.
    jpeg::failIfCutShort(&cinfo);
    const Turn& turn = st.turn;
    st.planes.resize(std::size_t(cinfo.num_components));
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& c = cinfo.comp_info[ci];
        // Every block row of the component, fetched a sampling row group at a
        // time (as many as one access of the library may hold); the library
        // holds them all in memory, so the pointers stay good.
        st.stored.assign(c.height_in_blocks, nullptr);
        for (JDIMENSION row = 0; row < c.height_in_blocks; row += JDIMENSION(c.v_samp_factor)) {
            const JDIMENSION count = std::min<JDIMENSION>(JDIMENSION(c.v_samp_factor), c.height_in_blocks - row);
            JBLOCKARRAY got = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[ci], row,
                                                            JDIMENSION(c.v_samp_factor), FALSE);
            for (JDIMENSION i = 0; i < count; ++i) st.stored[row + i] = got[i];
        }
        Plane& plane = st.planes[std::size_t(ci)];
        plane.h = turn.transpose ? c.v_samp_factor : c.h_samp_factor;
        plane.v = turn.transpose ? c.h_samp_factor : c.v_samp_factor;
        plane.blocksWide = turn.transpose ? c.height_in_blocks : c.width_in_blocks;
        plane.blocksHigh = turn.transpose ? c.width_in_blocks : c.height_in_blocks;
        if (!turn.transpose && !turn.mirrorColumns && !turn.mirrorRows) {
            plane.rows.swap(st.stored);
            continue;
        }
        // The blocks move, and each one turns in the frequency domain: a
        // transpose swaps a block's horizontal and vertical frequencies, a
        // mirror negates its odd frequencies along the mirrored direction.
        plane.turned.reset(new JBLOCK[std::size_t(plane.blocksWide) * plane.blocksHigh]);
        plane.rows.resize(plane.blocksHigh);
        for (std::uint32_t by = 0; by < plane.blocksHigh; ++by) {
            plane.rows[by] = plane.turned.get() + std::size_t(by) * plane.blocksWide;
            for (std::uint32_t bx = 0; bx < plane.blocksWide; ++bx) {
                const std::uint32_t x = turn.mirrorColumns ? plane.blocksWide - 1 - bx : bx;
                const std::uint32_t y = turn.mirrorRows ? plane.blocksHigh - 1 - by : by;
                const JCOEF* from = turn.transpose ? st.stored[x][y] : st.stored[y][x];
                JCOEF* to = plane.rows[by][bx];
                for (int r = 0; r < DCTSIZE; ++r)
                    for (int k = 0; k < DCTSIZE; ++k) {
                        const JCOEF value = turn.transpose ? from[k * DCTSIZE + r] : from[r * DCTSIZE + k];
                        const bool negate = (turn.mirrorColumns && (k & 1)) != (turn.mirrorRows && (r & 1));
                        to[r * DCTSIZE + k] = JCOEF(negate ? -value : value);
                    }
            }
        }
    }
    st.stored = {};
    m_state = std::move(state);
    return true;
} catch (const std::bad_alloc&) {
    m_state.reset();
    return error.set(ErrorCode::OutOfMemory, "Out of memory");
}

const std::vector<std::uint8_t>& JpegCoefficients::exif() const {
    static const std::vector<std::uint8_t> none;
    return m_state ? m_state->exif : none;
}

const std::vector<std::uint8_t>& JpegCoefficients::xmp() const {
    static const std::vector<std::uint8_t> none;
    return m_state ? m_state->xmp : none;
}

bool JpegCoefficients::writePiece(const Box& box, std::vector<std::uint8_t>& out, Error& error,
                                  const PictureView* metadata) const {
    if (!m_state) return error.set(ErrorCode::Unsupported, "JPEG: no coefficients read");
    const JpegGrid& g = m_grid;
    const bool onGrid = box.left % g.stepX == 0 && box.top % g.stepY == 0 &&
                        (box.right % g.stepX == 0 || box.right == g.width) &&
                        (box.bottom % g.stepY == 0 || box.bottom == g.height);
    if (box.empty() || box.right > g.width || box.bottom > g.height || !onGrid)
        return error.set(ErrorCode::Unsupported, "JPEG: a lossless piece must lie on the block grid");
    const State& st = *m_state;
    const jpeg_decompress_struct& source = st.source;
    // Everything the library may jump past is set up before its jump point.
    std::uint32_t blocksWide[MAX_COMPONENTS] = {}, blocksHigh[MAX_COMPONENTS] = {};
    jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
    int maxH = 1, maxV = 1;
    for (const Plane& p : st.planes) {
        maxH = std::max(maxH, p.h);
        maxV = std::max(maxV, p.v);
    }

    Session s;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    const std::size_t startSize = out.size();
    if (setjmp(s.jump)) {
        jpeg_destroy_compress(&cinfo);
        out.resize(std::min(out.size(), startSize));
        return error.set(s.code, s.message);
    }
    jpeg::installErrorHandlers(s);
    cinfo.err = &s.errors;
    jpeg_create_compress(&cinfo);
    cinfo.mem->max_memory_to_use = jpeg::kLibraryMemoryCap;
    jpeg::writeToMemory(cinfo, s, out);
    // The library only reads the source here, which is what lets pieces be
    // written side by side; its prototype predates const.
    jpeg_copy_critical_parameters(const_cast<j_decompress_ptr>(&source), &cinfo);
    cinfo.image_width = box.right - box.left;
    cinfo.image_height = box.bottom - box.top;
    if (st.turn.transpose) {
        std::swap(cinfo.X_density, cinfo.Y_density);
        for (JQUANT_TBL* table : cinfo.quant_tbl_ptrs) {
            if (!table) continue;
            for (int r = 0; r < DCTSIZE; ++r)
                for (int k = r + 1; k < DCTSIZE; ++k)
                    std::swap(table->quantval[r * DCTSIZE + k], table->quantval[k * DCTSIZE + r]);
        }
    }
    // The source's coding: arithmetic or Huffman, sequential or progressive,
    // and Huffman tables fitted to the data where the source's were (the
    // source's own tables need not hold every symbol a piece has, as a
    // piece's first blocks predict their DC anew).
    cinfo.arith_code = source.arith_code;
    if (!source.arith_code)
        for (int i = 0; i < NUM_HUFF_TBLS && !cinfo.optimize_coding; ++i)
            cinfo.optimize_coding = !sameHuffmanTable(source.dc_huff_tbl_ptrs[i], cinfo.dc_huff_tbl_ptrs[i]) ||
                                    !sameHuffmanTable(source.ac_huff_tbl_ptrs[i], cinfo.ac_huff_tbl_ptrs[i]);
    if (source.progressive_mode) jpeg_simple_progression(&cinfo);

    auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    for (std::size_t ci = 0; ci < st.planes.size(); ++ci) {
        const Plane& p = st.planes[ci];
        cinfo.comp_info[ci].h_samp_factor = p.h;
        cinfo.comp_info[ci].v_samp_factor = p.v;
        blocksWide[ci] = roundUpDiv(std::uint64_t(cinfo.image_width) * p.h, std::uint64_t(maxH) * DCTSIZE);
        blocksHigh[ci] = roundUpDiv(std::uint64_t(cinfo.image_height) * p.v, std::uint64_t(maxV) * DCTSIZE);
        arrays[ci] = cinfo.mem->request_virt_barray(common, JPOOL_IMAGE, FALSE,
                                                    roundUpDiv(blocksWide[ci], p.h) * JDIMENSION(p.h),
                                                    roundUpDiv(blocksHigh[ci], p.v) * JDIMENSION(p.v), JDIMENSION(p.v));
    }
    cinfo.mem->realize_virt_arrays(common);
    for (std::size_t ci = 0; ci < st.planes.size(); ++ci) {
        const Plane& p = st.planes[ci];
        const std::uint32_t left = box.left / g.stepX * std::uint32_t(p.h);
        const std::uint32_t top = box.top / g.stepY * std::uint32_t(p.v);
        const std::uint32_t paddedWide = roundUpDiv(blocksWide[ci], p.h) * std::uint32_t(p.h);
        const std::uint32_t paddedHigh = roundUpDiv(blocksHigh[ci], p.v) * std::uint32_t(p.v);
        for (std::uint32_t row = 0; row < paddedHigh; row += std::uint32_t(p.v)) {
            JBLOCKARRAY to = cinfo.mem->access_virt_barray(common, arrays[ci], row, JDIMENSION(p.v), TRUE);
            for (std::uint32_t i = 0; i < std::uint32_t(p.v); ++i) {
                // The encoder makes up the blocks past the piece's edge from
                // its last real block; the padding is only kept defined.
                std::memset(to[i], 0, sizeof(JBLOCK) * paddedWide);
                if (row + i < blocksHigh[ci])
                    std::memcpy(to[i], p.rows[top + row + i] + left, sizeof(JBLOCK) * blocksWide[ci]);
            }
        }
    }
    jpeg_write_coefficients(&cinfo, arrays);
    if (metadata)
        jpeg::writeApp1Metadata(&cinfo, {metadata->exif, metadata->exifSize, metadata->xmp, metadata->xmpSize});
    if (!st.icc.empty()) jpeg_write_icc_profile(&cinfo, st.icc.data(), unsigned(st.icc.size()));
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace qelvar::kit
