// JPEG files made and read with libjpeg directly, independent of the kit:
// every sampling and coding the lossless cutter must keep, and a decode that
// shows a file's exact pixels, tables and coding.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace qelvar::test {

struct JpegRecipe {
    std::uint32_t width = 64, height = 48;
    int hSamp = 2, vSamp = 2;  // of the first component; the others 1 × 1
    bool gray = false;
    bool progressive = false;
    bool arithmetic = false;
    bool optimize = false;
    int quality = 90;
    int restartRows = 0;              // a restart marker every so many MCU rows (0: none)
    int orientation = 0;              // an EXIF block with this orientation when 1 to 8
    std::vector<std::uint8_t> icc{};  // braced, so that recipes may leave it out without a warning
};

// Busy pixels, so that every block has high frequencies and a misplaced or
// mis-turned block shows.
inline std::vector<std::uint8_t> busyPixels(std::uint32_t width, std::uint32_t height, int components) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * components);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(std::size_t(y) * width + x) * components + c] =
                    std::uint8_t((x * (3 + c) + y * (5 - c) + ((x * y) % 7) * 20 + c * 60) % 256);
    return pixels;
}

// An EXIF block (big-endian TIFF) with only the orientation tag.
inline std::vector<std::uint8_t> exifWithOrientation(int orientation) {
    return {'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
            8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, std::uint8_t(orientation),
            0,   0,   0,   0,    0,    0};
}

inline std::vector<std::uint8_t> makeJpeg(const JpegRecipe& recipe) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = recipe.width;
    cinfo.image_height = recipe.height;
    cinfo.input_components = recipe.gray ? 1 : 3;
    cinfo.in_color_space = recipe.gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = recipe.hSamp;
    cinfo.comp_info[0].v_samp_factor = recipe.vSamp;
    cinfo.arith_code = recipe.arithmetic;
    cinfo.optimize_coding = recipe.optimize;
    if (recipe.progressive) jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = recipe.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    if (recipe.orientation >= 1) {
        const auto exif = exifWithOrientation(recipe.orientation);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    if (!recipe.icc.empty()) jpeg_write_icc_profile(&cinfo, recipe.icc.data(), unsigned(recipe.icc.size()));
    const auto pixels = busyPixels(recipe.width, recipe.height, cinfo.input_components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() +
                                            std::size_t(cinfo.next_scanline) * recipe.width * cinfo.input_components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

// A file as libjpeg decodes it without fancy upsampling, which would blend
// chroma across a piece's edge; with the float IDCT, whose rows and columns
// round alike, a transposed block decodes to the transposed pixels.
struct DecodedJpeg {
    std::uint32_t width = 0, height = 0;
    int components = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::pair<int, int>> sampling;
    std::vector<std::vector<std::uint16_t>> tables;  // each component's quantisation table
    bool progressive = false, arithmetic = false;
    std::vector<std::uint8_t> icc{};  // braced, so that recipes may leave it out without a warning
    bool hasExif = false;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + (std::size_t(y) * width + x) * std::size_t(components);
    }
};

inline DecodedJpeg decodeJpegExactly(const std::vector<std::uint8_t>& file, bool floatIdct = false) {
    // libjpeg's own error handler ends the process: no file is no picture.
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) {
        ADD_FAILURE() << "not a JPEG file";
        return {};
    }
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    DecodedJpeg d;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        d.hasExif = d.hasExif || m->marker == JPEG_APP0 + 1;
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        d.icc.assign(icc, icc + iccSize);
        std::free(icc);
    }
    d.progressive = cinfo.progressive_mode;
    d.arithmetic = cinfo.arith_code;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = floatIdct ? JDCT_FLOAT : JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        d.sampling.emplace_back(comp.h_samp_factor, comp.v_samp_factor);
        d.tables.emplace_back(comp.quant_table->quantval, comp.quant_table->quantval + DCTSIZE2);
    }
    d.width = cinfo.output_width;
    d.height = cinfo.output_height;
    d.components = cinfo.output_components;
    d.pixels.resize(std::size_t(d.width) * d.height * std::size_t(d.components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.pixels.data() + std::size_t(cinfo.output_scanline) * d.width * std::size_t(d.components);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return d;
}

// Whether `piece` shows exactly the pixels of `source` whose top left is
// (left, top).
inline ::testing::AssertionResult showsRegionOf(const DecodedJpeg& piece, const DecodedJpeg& source, std::uint32_t left,
                                                std::uint32_t top) {
    if (piece.components != source.components || left + piece.width > source.width ||
        top + piece.height > source.height)
        return ::testing::AssertionFailure()
               << "a piece of " << piece.width << "x" << piece.height << " at " << left << "," << top
               << " does not fit a source of " << source.width << "x" << source.height;
    for (std::uint32_t y = 0; y < piece.height; ++y)
        for (std::uint32_t x = 0; x < piece.width; ++x)
            for (int c = 0; c < piece.components; ++c)
                if (piece.at(x, y)[c] != source.at(left + x, top + y)[c])
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " of the piece at " << left << "," << top << ": expected "
                           << int(source.at(left + x, top + y)[c]) << ", got " << int(piece.at(x, y)[c]);
    return ::testing::AssertionSuccess();
}

}  // namespace qelvar::test
