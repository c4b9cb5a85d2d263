#include "engine/kit/codecs/JpegSession.h"

#include "engine/kit/codecs/Exif.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <jerror.h>

namespace qelvar::kit::jpeg {

Session& sessionOf(j_common_ptr cinfo) { return *reinterpret_cast<Session*>(cinfo->err); }

[[noreturn]] void fail(j_common_ptr cinfo, ErrorCode code, const char* text) {
    Session& s = sessionOf(cinfo);
    s.code = code;
    std::snprintf(s.message, sizeof s.message, "%s", text);
    std::longjmp(s.jump, 1);
}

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

// Whether libjpeg's warning means pixels were made up: it met data it could
// not decode (or data it never got) and went on with guesses. Bytes left over
// before a restart marker are data an interval did not decode as it should;
// those before any other marker (the end marker, between headers) lie
// outside every pixel, and a missing end marker (common on the web) loses
// none.
bool pixelsGuessed(j_common_ptr cinfo) {
    switch (cinfo->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE: return true;
    case JWRN_EXTRANEOUS_DATA: {
        const int marker = cinfo->err->msg_parm.i[1];
        return marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7;
    }
    default: return false;
    }
}

// Whether the data ended inside a scan with a row of blocks still to come.
// The arithmetic decoder goes on with zeros at the end of the data without a
// word, so this is how a file cut short in its scan is told from one that
// lacks only its end marker (which ends in the scan's last row).
bool endedBeforeLastRow(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return false;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    return d->total_iMCU_rows > 0 && d->input_iMCU_row + 1 < d->total_iMCU_rows;
}

// Warnings that cost pixels fail the picture at once, in libjpeg's words,
// or as data cut short where the data had ended: the rows after them would
// be guesses. Other warnings are counted, not printed. libjpeg warns of a
// premature end both for a file cut short and for one that lacks only its
// end marker; which one it was shows in what follows.
void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    Session& s = sessionOf(cinfo);
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        s.dataEnded = true;
        if (endedBeforeLastRow(cinfo)) fail(cinfo, ErrorCode::Truncated, "JPEG: premature end of data");
    }
    if (code == JWRN_EXTRANEOUS_DATA && !pixelsGuessed(cinfo) && !s.harmless[0])
        (*cinfo->err->format_message)(cinfo, s.harmless);
    if (pixelsGuessed(cinfo)) {
        if (s.dataEnded) fail(cinfo, ErrorCode::Truncated, "JPEG: premature end of data");
        (*cinfo->err->format_message)(cinfo, s.message);
        s.code = ErrorCode::Corrupt;
        std::longjmp(s.jump, 1);
    }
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

// The decoder reads the input a block at a time. At its end the data ends
// with an EOI marker made up and a warning, as libjpeg's own sources do.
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

}  // namespace

void installErrorHandlers(Session& s) {
    jpeg_std_error(&s.errors);
    s.errors.error_exit = onError;
    s.errors.emit_message = onMessage;
}

void startDecompress(jpeg_decompress_struct& cinfo, Session& s, ByteInput& in) {
    installErrorHandlers(s);
    cinfo.err = &s.errors;
    jpeg_create_decompress(&cinfo);
    s.in = &in;
    s.block.reset(new (std::nothrow) std::uint8_t[kInputBlock]);
    if (!s.block) fail(reinterpret_cast<j_common_ptr>(&cinfo), ErrorCode::OutOfMemory, "Out of memory");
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
}

std::uint64_t blockCount(const jpeg_decompress_struct& cinfo) {
    std::uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) blocks += blocksOf(cinfo.comp_info[i]);
    return blocks;
}

std::uint64_t bytesLeft(const Session& s) {
    return s.in->size() - std::min(s.in->size(), s.nextOffset) + s.source.bytes_in_buffer;
}

void checkProgressiveData(jpeg_decompress_struct& cinfo, Session& s) {
    if (!cinfo.progressive_mode || cinfo.arith_code) return;
    s.dataBits = s.in->size() * 8;
    if (blockCount(cinfo) > bytesLeft(s) * 8)
        fail(reinterpret_cast<j_common_ptr>(&cinfo), ErrorCode::Truncated,
             "JPEG: too little data for the picture size");
}

void failIfCutShort(j_decompress_ptr cinfo) {
    const Session& s = sessionOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (s.dataEnded && !everyCoefficientComplete(*cinfo))
        fail(reinterpret_cast<j_common_ptr>(cinfo), ErrorCode::Truncated, "JPEG: premature end of data");
}

std::string harmlessFlaws(const Session& s) {
    if (s.harmless[0]) return s.harmless;
    if (s.dataEnded) return "the data ends without its end marker";
    return {};
}

int orientationOf(jpeg_decompress_struct& cinfo) {
    int orientation = 1;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m && orientation == 1; m = m->next)
        if (m->marker == JPEG_APP0 + 1) orientation = exifOrientation(m->data, m->data_length);
    return orientation;
}

namespace {

constexpr char kExifMark[] = "Exif\0";                       // with the string's own terminator: six bytes
constexpr char kXmpMark[] = "http://ns.adobe.com/xap/1.0/";  // with its terminator, 29 bytes

// An APP1 marker of mark and body, written byte by byte so that nothing is
// allocated between libjpeg's jump points.
void writeApp1(j_compress_ptr cinfo, const char* mark, std::size_t markSize, const std::uint8_t* body,
               std::size_t bodySize) {
    if (!body || markSize + bodySize > 65533) return;
    jpeg_write_m_header(cinfo, JPEG_APP0 + 1, unsigned(markSize + bodySize));
    for (std::size_t i = 0; i < markSize; ++i) jpeg_write_m_byte(cinfo, std::uint8_t(mark[i]));
    for (std::size_t i = 0; i < bodySize; ++i) jpeg_write_m_byte(cinfo, body[i]);
}

}  // namespace

App1Metadata app1Metadata(const jpeg_decompress_struct& cinfo) {
    App1Metadata found;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        if (!found.exif && m->data_length > sizeof kExifMark &&
            std::memcmp(m->data, kExifMark, sizeof kExifMark) == 0) {
            found.exif = m->data + sizeof kExifMark;
            found.exifSize = m->data_length - sizeof kExifMark;
        } else if (!found.xmp && m->data_length > sizeof kXmpMark &&
                   std::memcmp(m->data, kXmpMark, sizeof kXmpMark) == 0) {
            found.xmp = m->data + sizeof kXmpMark;
            found.xmpSize = m->data_length - sizeof kXmpMark;
        }
    }
    return found;
}

void writeApp1Metadata(j_compress_ptr cinfo, const App1Metadata& metadata) {
    writeApp1(cinfo, kExifMark, sizeof kExifMark, metadata.exif, metadata.exifSize);
    writeApp1(cinfo, kXmpMark, sizeof kXmpMark, metadata.xmp, metadata.xmpSize);
}

void takeWritten(Session& s, std::vector<std::uint8_t>& part) {
    const std::size_t used = s.out->size() - s.destination.free_in_buffer;
    part.clear();
    part.swap(*s.out);
    part.resize(used);
    s.out->resize(65536);
    s.destination.next_output_byte = s.out->data();
    s.destination.free_in_buffer = s.out->size();
}

void writeToMemory(jpeg_compress_struct& cinfo, Session& s, std::vector<std::uint8_t>& out) {
    s.out = &out;
    s.destination.init_destination = initDestination;
    s.destination.empty_output_buffer = emptyOutputBuffer;
    s.destination.term_destination = termDestination;
    cinfo.dest = &s.destination;
}

}  // namespace qelvar::kit::jpeg
