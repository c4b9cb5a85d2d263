// Camera raw over LibRaw (its thread-safe build: decoders may run on several
// threads at once): the demosaiced picture at full size and 8 bits, white
// balance as the camera set it, turned the way the camera was held.
//
// This reader comes last in the kit's order and LibRaw recognises some
// cameras by odd marks or by the file size alone, so besides LibRaw's own
// identification the picture must come from a file that can hold its
// sensor data.
#include "engine/kit/codecs/Codec.h"

#include <libraw.h>

#include <algorithm>
#include <memory>
#include <new>

namespace qelvar::kit {

namespace {

// LibRaw's own handlers print to the console.
void ignoreDataError(void*, const char*, const int) {}
void ignoreMemoryError(void*, const char*, const char*) {}

struct ImageDeleter {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// Even the best lossless raw compression does not go below about one bit per
// sensor pixel; a "raw" file smaller than that is something else whose
// header LibRaw happened to like.
bool holdsSensorData(const libraw_data_t& data, std::size_t fileSize) {
    const std::uint64_t sensorPixels = std::uint64_t(data.sizes.raw_width) * data.sizes.raw_height;
    return sensorPixels != 0 && std::uint64_t(fileSize) * 8 >= sensorPixels;
}

bool decode(ByteSpan in, Picture& out, std::string& error) {
    auto raw = std::unique_ptr<LibRaw>(new (std::nothrow) LibRaw(LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    if (!raw) {
        error = "Out of memory";
        return false;
    }
    raw->set_dataerror_handler(ignoreDataError, nullptr);
    raw->set_memerror_handler(ignoreMemoryError, nullptr);
    libraw_data_t& data = raw->imgdata;
    data.params.output_bps = 8;
    data.params.use_camera_wb = 1;
    data.params.max_raw_memory_mb = 1024;

    if (raw->open_buffer(const_cast<std::uint8_t*>(in.data), in.size) != LIBRAW_SUCCESS ||
        !holdsSensorData(data, in.size)) {
        error = "Not a camera raw file";
        return false;
    }
    if (!Picture::fitsMemoryCap(data.sizes.width, data.sizes.height, 24)) {
        error = kMaxMemoryError;
        return false;
    }
    int code = raw->unpack();
    if (code == LIBRAW_SUCCESS) code = raw->dcraw_process();
    std::unique_ptr<libraw_processed_image_t, ImageDeleter> image;
    if (code == LIBRAW_SUCCESS) image.reset(raw->dcraw_make_mem_image(&code));
    if (!image || code != LIBRAW_SUCCESS) {
        error = std::string("Camera raw: ") + libraw_strerror(code);
        return false;
    }
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 1 && image->colors != 3)) {
        error = "Camera raw: unexpected picture layout";
        return false;
    }
    const bool gray = image->colors == 1;
    if (!out.create(image->width, image->height, gray ? 8 : 24)) {
        error = out.lastError();
        return false;
    }
    const std::size_t rowBytes = std::size_t(image->width) * image->colors;
    if (image->data_size < rowBytes * image->height) {
        error = "Camera raw: short picture";
        out.destroy();
        return false;
    }
    for (std::uint32_t y = 0; y < image->height; ++y)
        std::copy_n(image->data + y * rowBytes, rowBytes, out.row(y));
    return true;
}

}  // namespace

bool decodeRaw(ByteSpan in, Picture& out, std::string& error) {
    // LibRaw reports through exceptions inside; none may leave the kit.
    try {
        return decode(in, out, error);
    } catch (...) {
        out.destroy();
        error = "Camera raw: decoding failed";
        return false;
    }
}

}  // namespace qelvar::kit
