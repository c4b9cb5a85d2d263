// JPEG 2000 written over OpenJPEG: JP2 files, with the picture's colour
// profile, and bare code streams (JPC).
#include "engine/kit/codecs/OpenJpeg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace qelvar::kit {

using namespace openjpeg;

namespace {

// The most resolution levels OpenJPEG allows for a picture: the smallest
// level must still be at least one pixel on each side.
int resolutionLevels(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t side = std::min(width, height);
    int levels = 1;
    while (levels < 6 && (side >> levels) >= 1) ++levels;
    return levels;
}

ImagePtr imageFromView(const PictureView& view) {
    opj_image_cmptparm_t parts[3];
    std::memset(parts, 0, sizeof parts);
    for (auto& p : parts) {
        p.dx = p.dy = 1;
        p.w = view.width;
        p.h = view.height;
        p.prec = 8;
    }
    ImagePtr image(opj_image_create(3, parts, OPJ_CLRSPC_SRGB));
    if (!image) return nullptr;
    image->x1 = view.width;
    image->y1 = view.height;
    for (std::uint32_t y = 0; y < view.height; ++y) {
        const std::uint8_t* src = view.row(y);
        const std::size_t base = std::size_t(y) * view.width;
        for (std::uint32_t x = 0; x < view.width; ++x)
            for (int c = 0; c < 3; ++c) image->comps[c].data[base + x] = src[3 * x + c];
    }
    return image;
}

std::uint32_t boxLength(const std::vector<std::uint8_t>& file, std::size_t at) {
    return at + 8 <= file.size() ? ByteReader::u32be(&file[at]) : 0;
}

// OpenJPEG 2.5.0 cannot write a profile (it asserts on one), so the JP2 file
// it wrote with an enumerated sRGB colour box gets that box replaced by one
// holding the profile. Nothing in the file points past the header box, so
// the boxes after it may move.
bool putProfileIntoColourBox(std::vector<std::uint8_t>& file, const PictureView& view) {
    std::size_t header = 0;
    while (header + 8 <= file.size() && std::memcmp(&file[header + 4], "jp2h", 4) != 0) {
        const std::uint32_t length = boxLength(file, header);
        if (length < 8) return false;
        header += length;
    }
    const std::uint32_t headerLength = boxLength(file, header);
    if (headerLength < 8 || headerLength > file.size() - header) return false;
    std::size_t colour = header + 8;
    while (colour + 8 <= header + headerLength && std::memcmp(&file[colour + 4], "colr", 4) != 0) {
        const std::uint32_t length = boxLength(file, colour);
        if (length < 8) return false;
        colour += length;
    }
    const std::uint32_t colourLength = boxLength(file, colour);
    if (colour + 8 > header + headerLength || colourLength < 8 || colourLength > header + headerLength - colour ||
        view.iccSize > 0xffffff00u - headerLength)
        return false;
    const auto be32 = [](std::uint32_t v) {
        return std::array<std::uint8_t, 4>{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                           std::uint8_t(v)};
    };
    const std::uint32_t newColourLength = std::uint32_t(8 + 3 + view.iccSize);
    std::vector<std::uint8_t> box;
    box.reserve(newColourLength);
    const auto length = be32(newColourLength);
    box.insert(box.end(), length.begin(), length.end());
    box.insert(box.end(), {'c', 'o', 'l', 'r', 2, 0, 0});  // method 2: a restricted ICC profile
    box.insert(box.end(), view.icc, view.icc + view.iccSize);
    file.erase(file.begin() + std::ptrdiff_t(colour), file.begin() + std::ptrdiff_t(colour + colourLength));
    file.insert(file.begin() + std::ptrdiff_t(colour), box.begin(), box.end());
    const auto newHeaderLength = be32(headerLength - colourLength + newColourLength);
    std::copy(newHeaderLength.begin(), newHeaderLength.end(), file.begin() + std::ptrdiff_t(header));
    return true;
}

bool encodeJpeg2000(const PictureView& view, OPJ_CODEC_FORMAT format, std::vector<std::uint8_t>& out, Error& error) {
    ImagePtr image = imageFromView(view);
    CodecPtr codec(opj_create_compress(format));
    if (!image || !codec) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    LibraryError libraryError;
    silence(codec.get(), libraryError);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_mct = 1;
    parameters.irreversible = 0;
    parameters.numresolution = resolutionLevels(view.width, view.height);
    // The stream aims at quality / 100 of the raw size; from 100 up nothing is
    // thrown away (a rate of 0 asks OpenJPEG for the lossless stream).
    const double quality = std::max(double(view.quality), 0.01);
    parameters.tcp_rates[0] = quality >= 100.0 ? 0.0f : float(100.0 / quality);

    MemoryStream memory;
    memory.out = &out;
    StreamPtr stream = makeStream(memory, false);
    const bool ok = stream && opj_setup_encoder(codec.get(), &parameters, image.get()) &&
                    opj_codec_set_threads(codec.get(), codecThreads(std::uint64_t(view.width) * view.height)) &&
                    opj_start_compress(codec.get(), image.get(), stream.get()) &&
                    opj_encode(codec.get(), stream.get()) && opj_end_compress(codec.get(), stream.get());
    if (!ok) {
        out.clear();
        if (memory.memoryRefused) return error.set(ErrorCode::OutOfMemory, "Out of memory");
        return error.set(ErrorCode::CannotWrite, libraryError.any() ? libraryError.text : "JPEG 2000 encoding failed");
    }
    if (format == OPJ_CODEC_JP2 && view.icc && !putProfileIntoColourBox(out, view)) {
        out.clear();
        return error.set(ErrorCode::CannotWrite, "JP2: no colour box to hold the profile");
    }
    return ok;
}

}  // namespace

bool encodeJp2(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    return encodeJpeg2000(in, OPJ_CODEC_JP2, out, error);
}

bool encodeJpc(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) {
    return encodeJpeg2000(in, OPJ_CODEC_J2K, out, error);
}

}  // namespace qelvar::kit
