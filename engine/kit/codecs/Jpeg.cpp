// JPEG over libjpeg(-turbo). Each of decodeJpeg and encodeJpeg sets one jump
// point in its Session (JpegSession.h) and turns a jump into a false result.
#include "engine/kit/Orientation.h"
#include "engine/kit/rows/RowSink.h"
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/JpegSession.h"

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

using jpeg::fail;
using jpeg::Session;

namespace {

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
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    if (setjmp(s.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out.destroy();
        return error.set(s.code, s.message);
    }
    jpeg::startDecompress(cinfo, s, in);
    jpeg_read_header(&cinfo, TRUE);
    const int orientation = jpeg::orientationOf(cinfo);
    jpeg::checkProgressiveData(cinfo, s);

    // A picture too large to hold whole goes on to be cut as it decodes,
    // however little data stands behind its header; every block of a
    // Huffman-coded scan takes a bit at least.
    if (!cinfo.arith_code && shrink && shrink->stream &&
        !Picture::fitsMemoryCap(cinfo.image_width, cinfo.image_height, 24)) {
        if (jpeg::blockCount(cinfo) > jpeg::bytesLeft(s) * 8)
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
    const jpeg::App1Metadata metadata = jpeg::app1Metadata(cinfo);
    out.setExif(metadata.exif, metadata.exifSize);
    out.setXmp(metadata.xmp, metadata.xmpSize);
    if (cmyk) {
        s.scratch.reset(new (std::nothrow) std::uint8_t[std::size_t(cinfo.image_width) * 4]);
        if (!s.scratch) fail(reinterpret_cast<j_common_ptr>(&cinfo), ErrorCode::OutOfMemory, "Out of memory");
    }

    // A stream that wants no rows is spared the scans of a progressive file.
    if (sink.rowsLeft() > 0) {
        jpeg_start_decompress(&cinfo);
        // A progressive file's scans have all been read by now.
        if (cinfo.progressive_mode) jpeg::failIfCutShort(&cinfo);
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
    jpeg::failIfCutShort(&cinfo);
    // Whatever follows the last row (trailing markers, junk) cannot change the
    // picture: it is read only to say what flaw it has, and an error there
    // loses nothing.
    if (cinfo.output_scanline >= cinfo.output_height) {
        if (setjmp(s.jump) == 0) jpeg_finish_decompress(&cinfo);
    }
    out.setDecoderNote(jpeg::harmlessFlaws(s));
    jpeg_destroy_decompress(&cinfo);
    return applyOrientation(out, orientation, error);
}

bool encodeJpeg(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    Session s;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    jpeg::installErrorHandlers(s);
    cinfo.err = &s.errors;
    const std::size_t startSize = out.size();
    if (setjmp(s.jump)) {
        jpeg_destroy_compress(&cinfo);
        out.resize(std::min(out.size(), startSize));
        // Whatever the library refuses to write is the picture's fault, not the data's.
        return error.set(s.code == ErrorCode::Corrupt ? ErrorCode::Unsupported : s.code, s.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg::writeToMemory(cinfo, s, out);

    setUpCompress(cinfo, in);
    jpeg_start_compress(&cinfo, TRUE);
    jpeg::writeApp1Metadata(&cinfo, {in.exif, in.exifSize, in.xmp, in.xmpSize});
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
        std::memset(&m_cinfo, 0, sizeof m_cinfo);
        jpeg::installErrorHandlers(m_s);
        m_cinfo.err = &m_s.errors;
        if (setjmp(m_s.jump)) return failed(error);
        jpeg_create_compress(&m_cinfo);
        m_live = true;
        m_out = &out;
        jpeg::writeToMemory(m_cinfo, m_s, out);
        setUpCompress(m_cinfo, settings);
        jpeg_start_compress(&m_cinfo, TRUE);
        jpeg::writeApp1Metadata(&m_cinfo, {settings.exif, settings.exifSize, settings.xmp, settings.xmpSize});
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

    std::uint64_t takeBytes(std::vector<std::uint8_t>& part) override {
        if (m_live) {
            jpeg::takeWritten(m_s, part);
        } else {
            part.clear();
            if (m_out) part.swap(*m_out);
        }
        const std::uint64_t offset = m_taken;
        m_taken += part.size();
        return offset;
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
    std::vector<std::uint8_t>* m_out = nullptr;
    std::uint64_t m_taken = 0;
};

}  // namespace

std::unique_ptr<RowEncoder> jpegRowEncoder() { return std::make_unique<JpegRowEncoder>(); }

}  // namespace qelvar::kit
