// JPEG over libjpeg(-turbo).
//
// libjpeg reports fatal errors by calling error_exit, which must not return.
// Each of decodeJpeg and encodeJpeg sets one jump point and turns a jump into
// a false result; the library object is destroyed there and never reused.
// Everything that must survive such a jump lives in the Session below, whose
// address the library holds, so no value is left cached in a register.
#include "engine/kit/Orientation.h"
#include "engine/kit/RowSink.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/Exif.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

namespace qelvar::kit {

namespace {

// Progressive files are decoded scan by scan over the whole picture, so a small
// file of many empty scans could keep the decoder busy for minutes. Real
// encoders write a dozen scans; this leaves ample room.
constexpr int kMaxProgressiveScans = 500;

// A scan costs about one step for every coefficient of its band in every block
// of its components, however few bytes it has: a 100-byte refinement scan of
// an 80-megapixel picture takes a third of a second. Real scripts visit each
// coefficient twice (a first pass and one refinement); files that ask for more
// than this many times that are refused, so a decode never runs longer than a
// few honest decodes of a picture that size.
constexpr std::uint64_t kMaxCoefficientPasses = 8;

// Huffman-coded DC scans (every progressive script starts with them) spend at
// least one bit on every block they cover, however flat the picture: the
// blocks of all DC scans together cannot outnumber the bits of the file. This
// bounds both a file that declares a large picture it has no data for, which
// is refused before the library allocates every coefficient of the picture,
// and a file that repeats a DC scan over and over. Arithmetic coding can spend
// less than a bit on a block, so it is not bounded this way.
std::uint64_t blocksOf(const jpeg_component_info& c) { return std::uint64_t(c.width_in_blocks) * c.height_in_blocks; }

// libjpeg's own buffers on top of the picture: a progressive file keeps every
// DCT coefficient (2 bytes a sample, up to 8 bytes a pixel for CMYK), so three
// times the picture cap covers every file whose picture the cap admits.
constexpr long kLibraryMemoryCap = long(kMaxPixelBytes) * 3;

struct Session {
    jpeg_error_mgr errors;  // first, so the library's err pointer is the session
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    ErrorCode code = ErrorCode::Corrupt;
    bool dataEnded = false;                   // the library met the end of the data and made up the rest
    bool dataMissing = false;                 // ...and then lacked bits of a scan
    std::unique_ptr<std::uint8_t[]> scratch;  // a CMYK row before conversion
    std::optional<RowSink> sink;              // where the decoded rows go
    Error sinkError;
    // Progressive decoding: the scans met so far, the coefficient steps they
    // cost, the blocks their DC scans covered and the bits the file holds.
    int scansCounted = 0;
    std::uint64_t coefficientSteps = 0;
    std::uint64_t dcBlocks = 0;
    std::uint64_t dataBits = 0;
    // Decoder input, read in blocks.
    jpeg_source_mgr source;
    ByteInput* in = nullptr;
    std::uint64_t nextOffset = 0;
    std::unique_ptr<std::uint8_t[]> block;
    // Encoder output.
    jpeg_destination_mgr destination;
    std::vector<std::uint8_t>* out = nullptr;
};

Session& sessionOf(j_common_ptr cinfo) { return *reinterpret_cast<Session*>(cinfo->err); }

[[noreturn]] void fail(j_common_ptr cinfo, ErrorCode code, const char* text) {
    Session& s = sessionOf(cinfo);
    s.code = code;
    std::snprintf(s.message, sizeof s.message, "%s", text);
    std::longjmp(s.jump, 1);
}

ErrorCode codeOfLibraryError(const Session& s, int messageCode) {
    switch (messageCode) {
    case JERR_OUT_OF_MEMORY: return ErrorCode::OutOfMemory;
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return ErrorCode::Unsupported;
    default: return s.dataEnded ? ErrorCode::Truncated : ErrorCode::Corrupt;
    }
}

[[noreturn]] void onError(j_common_ptr cinfo) {
    Session& s = sessionOf(cinfo);
    (*cinfo->err->format_message)(cinfo, s.message);
    s.code = codeOfLibraryError(s, cinfo->err->msg_code);
    std::longjmp(s.jump, 1);
}

// Warnings are counted, not printed. The end of the data is noted, and
// whether a scan then still wanted bits: libjpeg warns of a premature end
// both for a file cut short and for one that lacks only its end marker
// (common on the web), and only the first has lost pixels. Warnings that
// lose none (extraneous bytes before a marker) change nothing.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    Session& s = sessionOf(cinfo);
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF) s.dataEnded = true;
    if (s.dataEnded && (code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC)) s.dataMissing = true;
    ++cinfo->err->num_warnings;
}

// Whether the scans of a progressive file refined every coefficient of every
// component to its last bit: a file whose data ended between two scans has
// every scan it holds complete, and still lacks the later ones.
bool everyCoefficientComplete(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode || !cinfo.coef_bits) return true;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0) return false;
    return true;
}

// A file whose data ended before its last row: inside a scan, or before the
// last scan of a progressive file. Its rows past that point would be made
// up (grey), so it is no picture to cut.
void failIfCutShort(j_decompress_ptr cinfo) {
    const Session& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (s.dataEnded && (s.dataMissing || !everyCoefficientComplete(*cinfo)))
        fail(reinterpret_cast<j_common_ptr>(cinfo), ErrorCode::Truncated, "JPEG: premature end of data");
}

void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (!d->progressive_mode) return;
    if (d->input_scan_number > kMaxProgressiveScans)
        fail(cinfo, ErrorCode::Corrupt, "JPEG: too many progressive scans");
    Session& s = sessionOf(cinfo);
    if (d->input_scan_number == s.scansCounted) return;
    // A new scan has begun: its components and band are known.
    s.scansCounted = d->input_scan_number;
    const std::uint64_t band = std::uint64_t(std::max(d->Se - d->Ss + 1, 1));
    for (int i = 0; i < d->comps_in_scan; ++i) {
        const std::uint64_t blocks = blocksOf(*d->cur_comp_info[i]);
        s.coefficientSteps += blocks * band;
        if (d->Ss == 0) s.dcBlocks += blocks;
    }
    std::uint64_t coefficients = 0;
    for (int i = 0; i < d->num_components; ++i) coefficients += blocksOf(d->comp_info[i]) * DCTSIZE2;
    if (s.coefficientSteps > kMaxCoefficientPasses * coefficients || (!d->arith_code && s.dcBlocks > s.dataBits))
        fail(cinfo, ErrorCode::Corrupt, "JPEG: too many progressive scans");
}

void installErrorHandlers(Session& s) {
    jpeg_std_error(&s.errors);
    s.errors.error_exit = onError;
    s.errors.emit_message = onMessage;
}

// (a * b) / 255, rounded, for bytes.
inline std::uint8_t mul255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return std::uint8_t((t + (t >> 8)) >> 8);
}

// Adobe applications (Photoshop first) store CMYK inverted, 255 meaning no ink,
// and say so with their APP14 marker; other writers store plain ink amounts.
void cmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgb[0] = mul255(c, k);
        rgb[1] = mul255(m, k);
        rgb[2] = mul255(y, k);
    }
}

std::uint32_t densityToDpi(unsigned unit, unsigned density) {
    if (density == 0) return 0;
    if (unit == 1) return density;                                     // dots per inch
    if (unit == 2) return std::uint32_t(std::lround(density * 2.54));  // dots per centimetre
    return 0;                                                          // aspect ratio only
}

// The decoder reads the file a block at a time. At its end the data ends with
// an EOI marker made up and a warning, as libjpeg's own sources do.
constexpr std::size_t kInputBlock = 65536;

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    Session& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    std::size_t got = s.in->read(s.nextOffset, s.block.get(), kInputBlock);
    s.nextOffset += got;
    if (got == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s.block[0] = 0xFF;
        s.block[1] = JPEG_EOI;
        got = 2;
    }
    s.source.next_input_byte = s.block.get();
    s.source.bytes_in_buffer = got;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    Session& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (count <= 0) return;
    const std::size_t skip = std::size_t(count);
    if (skip <= s.source.bytes_in_buffer) {
        s.source.next_input_byte += skip;
        s.source.bytes_in_buffer -= skip;
        return;
    }
    s.nextOffset += skip - s.source.bytes_in_buffer;
    s.source.bytes_in_buffer = 0;
}

void termSource(j_decompress_ptr) {}

// Bytes of the file not yet handed to the library, and those in its buffer.
std::uint64_t bytesLeft(const Session& s) {
    return s.in->size() - std::min(s.in->size(), s.nextOffset) + s.source.bytes_in_buffer;
}

// The encoder writes straight into the caller's vector, growing it as needed.
bool growOutput(Session& s) {
    try {
        s.out->resize(std::max<std::size_t>(s.out->size() * 2, 65536));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void initDestination(j_compress_ptr cinfo) {
    Session& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    const std::size_t start = s.out->size();
    if (!growOutput(s)) fail(reinterpret_cast<j_common_ptr>(cinfo), ErrorCode::OutOfMemory, "Out of memory");
    s.destination.next_output_byte = s.out->data() + start;
    s.destination.free_in_buffer = s.out->size() - start;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    // Called when the whole buffer is full.
    Session& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    const std::size_t used = s.out->size();
    if (!growOutput(s)) fail(reinterpret_cast<j_common_ptr>(cinfo), ErrorCode::OutOfMemory, "Out of memory");
    s.destination.next_output_byte = s.out->data() + used;
    s.destination.free_in_buffer = s.out->size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    Session& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    s.out->resize(s.out->size() - s.destination.free_in_buffer);
}

// The encoder's settings for a piece of the view's size and settings.
void setUpCompress(jpeg_compress_struct& cinfo, const PictureView& in) {
    cinfo.image_width = in.width;
    cinfo.image_height = in.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // The library lifts quality 0 to 1 itself.
    const float q = std::isfinite(in.quality) ? std::clamp(in.quality, 0.0f, 100.0f) : 0.0f;
    jpeg_set_quality(&cinfo, int(std::lround(q)), TRUE);
    // 4:2:0: luma at full resolution, both chroma planes halved both ways.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Sequential Huffman coding with the standard tables: an optimised table
    // pass would cost a second trip over the data for a few percent of size.
    cinfo.optimize_coding = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    const std::uint32_t xDpi = in.xDpi ? in.xDpi : (in.yDpi ? in.yDpi : 96);
    const std::uint32_t yDpi = in.yDpi ? in.yDpi : xDpi;
    cinfo.X_density = UINT16(std::min<std::uint32_t>(xDpi, 65535));
    cinfo.Y_density = UINT16(std::min<std::uint32_t>(yDpi, 65535));
}

}  // namespace

bool decodeJpeg(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error) {
    MemoryInput input(in.data, in.size);
    return decodeJpegInput(input, out, shrink, error);
}

bool decodeJpegInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error) {
    std::uint8_t head[2];
    if (in.size() < 4 || in.read(0, head, 2) < 2 || head[0] != 0xFF || head[1] != 0xD8) {
        return error.set(ErrorCode::NotThisFormat, "Not a JPEG file");
    }
    Session s;
    s.in = &in;
    s.block.reset(new (std::nothrow) std::uint8_t[kInputBlock]);
    if (!s.block) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    installErrorHandlers(s);
    cinfo.err = &s.errors;
    if (setjmp(s.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out.destroy();
        return error.set(s.code, s.message);
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kLibraryMemoryCap;
    s.progress.progress_monitor = onProgress;
    cinfo.progress = &s.progress;
    s.source.init_source = initSource;
    s.source.fill_input_buffer = fillInputBuffer;
    s.source.skip_input_data = skipInputData;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = termSource;
    s.source.next_input_byte = nullptr;
    s.source.bytes_in_buffer = 0;
    cinfo.src = &s.source;
    // APP1 holds the EXIF block, whose orientation turns the picture upright;
    // APP2 the colour profile, in pieces.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    int orientation = 1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m && orientation == 1; m = m->next)
        if (m->marker == JPEG_APP0 + 1) orientation = exifOrientation(m->data, m->data_length);

    if (cinfo.progressive_mode && !cinfo.arith_code) {
        std::uint64_t blocks = 0;
        for (int i = 0; i < cinfo.num_components; ++i) blocks += blocksOf(cinfo.comp_info[i]);
        s.dataBits = in.size() * 8;
        if (blocks > bytesLeft(s) * 8)
            fail(reinterpret_cast<j_common_ptr>(&cinfo), ErrorCode::Truncated,
                 "JPEG: too little data for the picture size");
    }

    // A picture too large to hold whole goes on to be cut as it decodes,
    // however little data stands behind its header; every block of a
    // Huffman-coded scan takes a bit at least.
    if (!cinfo.arith_code && shrink && shrink->stream &&
        !Picture::fitsMemoryCap(cinfo.image_width, cinfo.image_height, 24)) {
        std::uint64_t blocks = 0;
        for (int i = 0; i < cinfo.num_components; ++i) blocks += blocksOf(cinfo.comp_info[i]);
        if (blocks > bytesLeft(s) * 8)
            fail(reinterpret_cast<j_common_ptr>(&cinfo), ErrorCode::Truncated,
                 "JPEG: too little data for the picture size");
    }

    int bpp = 24;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        bpp = 8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // The library turns YCCK into CMYK; the step to RGB is ours.
        cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default: cinfo.out_color_space = JCS_RGB; break;
    }
    // Rows come out top-down and in order unless the picture is turned
    // afterwards. A progressive file holds every coefficient until the last
    // scan anyway: its rows may stream, but it is shrunk whole.
    RowSink& sink = s.sink.emplace(out, orientation == 1 ? shrink : nullptr, !cinfo.progressive_mode);
    if (!sink.start(cinfo.image_width, cinfo.image_height, bpp, false, false, s.sinkError))
        fail(reinterpret_cast<j_common_ptr>(&cinfo), s.sinkError.code, s.sinkError.detail.c_str());
    out.setResolution(densityToDpi(cinfo.density_unit, cinfo.X_density),
                      densityToDpi(cinfo.density_unit, cinfo.Y_density));
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        out.setIccProfile(icc, iccSize);
        std::free(icc);
    }
    if (cmyk) {
        s.scratch.reset(new (std::nothrow) std::uint8_t[std::size_t(cinfo.image_width) * 4]);
        if (!s.scratch) fail(reinterpret_cast<j_common_ptr>(&cinfo), ErrorCode::OutOfMemory, "Out of memory");
    }

    // A stream that wants no rows is spared the scans of a progressive file.
    if (sink.rowsLeft() > 0) {
        jpeg_start_decompress(&cinfo);
        // A progressive file's scans have all been read by now.
        if (cinfo.progressive_mode) failIfCutShort(&cinfo);
    }
    const bool inverted = cinfo.saw_Adobe_marker;
    while (sink.rowsLeft() > 0) {
        if (cmyk) {
            JSAMPROW row = s.scratch.get();
            jpeg_read_scanlines(&cinfo, &row, 1);
            cmykToRgb(s.scratch.get(), sink.row(0), cinfo.output_width, inverted);
            sink.rowsDone(1);
        } else {
            // Straight into the sink's rows, as many as the library offers at once.
            JSAMPROW rows[16];
            const std::uint32_t n = std::min<std::uint32_t>(16, sink.bandRows());
            for (std::uint32_t i = 0; i < n; ++i) rows[i] = sink.row(i);
            sink.rowsDone(jpeg_read_scanlines(&cinfo, rows, n));
        }
    }
    failIfCutShort(&cinfo);
    // Whatever follows the last row (trailing markers, junk) cannot change the
    // picture, so the data is not read to its end.
    jpeg_destroy_decompress(&cinfo);
    return applyOrientation(out, orientation, error);
}

bool encodeJpeg(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    Session s;
    s.out = &out;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    installErrorHandlers(s);
    cinfo.err = &s.errors;
    const std::size_t startSize = out.size();
    if (setjmp(s.jump)) {
        jpeg_destroy_compress(&cinfo);
        out.resize(std::min(out.size(), startSize));
        // Whatever the library refuses to write is the picture's fault, not the data's.
        return error.set(s.code == ErrorCode::Corrupt ? ErrorCode::Unsupported : s.code, s.message);
    }
    jpeg_create_compress(&cinfo);
    s.destination.init_destination = initDestination;
    s.destination.empty_output_buffer = emptyOutputBuffer;
    s.destination.term_destination = termDestination;
    cinfo.dest = &s.destination;

    setUpCompress(cinfo, in);
    jpeg_start_compress(&cinfo, TRUE);
    if (in.icc) jpeg_write_icc_profile(&cinfo, in.icc, unsigned(in.iccSize));
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg only reads the rows; its prototype predates const.
        JSAMPROW rows[16];
        const std::uint32_t y = cinfo.next_scanline;
        const std::uint32_t n = std::min<std::uint32_t>(16, cinfo.image_height - y);
        for (std::uint32_t i = 0; i < n; ++i) rows[i] = const_cast<JSAMPROW>(in.row(y + i));
        jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

namespace {

// The same encoder taking the rows as they come. Every call sets its own jump
// point, as the library may fail in any of them; after a failure the encoder
// is destroyed and refuses whatever comes next.
class JpegRowEncoder final : public RowEncoder {
public:
    ~JpegRowEncoder() override {
        if (m_live) jpeg_destroy_compress(&m_cinfo);
    }

    bool start(const PictureView& settings, std::vector<std::uint8_t>& out, Error& error) override {
        m_s.out = &out;
        std::memset(&m_cinfo, 0, sizeof m_cinfo);
        installErrorHandlers(m_s);
        m_cinfo.err = &m_s.errors;
        if (setjmp(m_s.jump)) return failed(error);
        jpeg_create_compress(&m_cinfo);
        m_live = true;
        m_s.destination.init_destination = initDestination;
        m_s.destination.empty_output_buffer = emptyOutputBuffer;
        m_s.destination.term_destination = termDestination;
        m_cinfo.dest = &m_s.destination;
        setUpCompress(m_cinfo, settings);
        jpeg_start_compress(&m_cinfo, TRUE);
        if (settings.icc) jpeg_write_icc_profile(&m_cinfo, settings.icc, unsigned(settings.iccSize));
        return true;
    }

    bool addRow(const std::uint8_t* rgb, Error& error) override {
        if (!m_live) return error.set(ErrorCode::Unsupported, "Encode: the encoder has failed");
        if (setjmp(m_s.jump)) return failed(error);
        JSAMPROW row = const_cast<JSAMPROW>(rgb);
        jpeg_write_scanlines(&m_cinfo, &row, 1);
        return true;
    }

    bool finish(Error& error) override {
        if (!m_live) return error.set(ErrorCode::Unsupported, "Encode: the encoder has failed");
        if (setjmp(m_s.jump)) return failed(error);
        jpeg_finish_compress(&m_cinfo);
        jpeg_destroy_compress(&m_cinfo);
        m_live = false;
        return true;
    }

private:
    bool failed(Error& error) {
        jpeg_destroy_compress(&m_cinfo);
        m_live = false;
        // Whatever the library refuses to write is the picture's fault, not the data's.
        return error.set(m_s.code == ErrorCode::Corrupt ? ErrorCode::Unsupported : m_s.code, m_s.message);
    }

    Session m_s;
    jpeg_compress_struct m_cinfo;
    bool m_live = false;
};

}  // namespace

std::unique_ptr<RowEncoder> jpegRowEncoder() { return std::make_unique<JpegRowEncoder>(); }

}  // namespace qelvar::kit
