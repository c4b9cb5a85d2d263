// What the JPEG codec and the lossless JPEG cutter share over libjpeg: the
// session that a library object's error manager points to, the error handlers
// that turn a library error into a jump, the guards that keep a hostile
// progressive file from running for minutes, and the memory destination.
//
// libjpeg reports fatal errors by calling error_exit, which must not return.
// Each function that drives the library sets one jump point in its Session
// and turns a jump into a false result; the library object is destroyed
// there and never reused. Everything that must survive such a jump lives in
// the Session, whose address the library holds, so no value is left cached
// in a register.
#pragma once

#include "engine/kit/rows/ByteInput.h"
#include "engine/kit/Error.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace qelvar::kit::jpeg {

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
    char harmless[JMSG_LENGTH_MAX] = {};      // libjpeg's words of a flaw past every pixel, if any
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

Session& sessionOf(j_common_ptr cinfo);
[[noreturn]] void fail(j_common_ptr cinfo, ErrorCode code, const char* text);
void installErrorHandlers(Session& s);

// Creates the decompressor over the input, read a block at a time, with the
// session's handlers, its memory cap and the progressive guards; APP1 and
// APP2 markers are kept.
void startDecompress(jpeg_decompress_struct& cinfo, Session& s, ByteInput& in);
// The blocks of every component of the picture.
std::uint64_t blockCount(const jpeg_decompress_struct& cinfo);
// Bytes of the input not yet handed to the library, and those in its buffer.
std::uint64_t bytesLeft(const Session& s);
// After the header: a progressive file with too little data for its picture
// is refused before the library allocates every coefficient of it.
void checkProgressiveData(jpeg_decompress_struct& cinfo, Session& s);
// A file whose data ended before its last row: inside a scan, or before the
// last scan of a progressive file. Its rows past that point would be made
// up (grey), so it is no picture to cut.
void failIfCutShort(j_decompress_ptr cinfo);
// The flaws met that cost no pixel (bytes left over before the end marker
// or between headers, a missing end marker), in words for people; empty
// when there were none.
std::string harmlessFlaws(const Session& s);
// The EXIF orientation of the header's APP1 block; 1 when there is none.
int orientationOf(jpeg_decompress_struct& cinfo);

// The first EXIF block (bare TIFF, after its "Exif" mark) and XMP packet of
// the header's APP1 markers; null where there is none.
struct App1Metadata {
    const std::uint8_t* exif = nullptr;
    std::size_t exifSize = 0;
    const std::uint8_t* xmp = nullptr;
    std::size_t xmpSize = 0;
};
App1Metadata app1Metadata(const jpeg_decompress_struct& cinfo);
// Writes them as APP1 markers, right after jpeg_start_compress or
// jpeg_write_coefficients; one that cannot fit a marker is left out.
void writeApp1Metadata(j_compress_ptr cinfo, const App1Metadata& metadata);

// The compressor writes into `out`, growing it as needed.
void writeToMemory(jpeg_compress_struct& cinfo, Session& s, std::vector<std::uint8_t>& out);
// Between library calls: the bytes written so far move into part, and the
// compressor goes on in a new buffer.
void takeWritten(Session& s, std::vector<std::uint8_t>& part);

}  // namespace qelvar::kit::jpeg
