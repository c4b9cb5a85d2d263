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

ErrorCode codeOf(int librawError) {
    switch (librawError) {
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_MEMPOOL_OVERFLOW: return ErrorCode::OutOfMemory;
    case LIBRAW_TOO_BIG: return ErrorCode::OverMemoryCap;
    case LIBRAW_FILE_UNSUPPORTED:
    case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE: return ErrorCode::Unsupported;
    default: return ErrorCode::Corrupt;
    }
}

}  // namespace

// LibRaw's exceptions stay inside its own calls; the codec table's wrapper
// answers for anything else.
bool decodeRaw(ByteSpan in, Picture& out, Error& error) {
    auto raw = std::unique_ptr<LibRaw>(new (std::nothrow) LibRaw(LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    if (!raw) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    raw->set_dataerror_handler(ignoreDataError, nullptr);
    raw->set_memerror_handler(ignoreMemoryError, nullptr);
    libraw_data_t& data = raw->imgdata;
    data.params.output_bps = 8;
    data.params.use_camera_wb = 1;
    data.params.max_raw_memory_mb = 1024;

    const int opened = raw->open_buffer(const_cast<std::uint8_t*>(in.data), in.size);
    if (opened == LIBRAW_UNSUFFICIENT_MEMORY) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    if (opened != LIBRAW_SUCCESS || !holdsSensorData(data, in.size))
        return error.set(ErrorCode::NotThisFormat, "Not a camera raw file");
    if (!Picture::fitsMemoryCap(data.sizes.width, data.sizes.height, 24)) {
        return error.set(ErrorCode::OverMemoryCap, kMaxMemoryError);
    }
    int code = raw->unpack();
    if (code == LIBRAW_SUCCESS) code = raw->dcraw_process();
    std::unique_ptr<libraw_processed_image_t, ImageDeleter> image;
    if (code == LIBRAW_SUCCESS) image.reset(raw->dcraw_make_mem_image(&code));
    if (!image || code != LIBRAW_SUCCESS) {
        return error.set(codeOf(code), std::string("Camera raw: ") + libraw_strerror(code));
    }
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 1 && image->colors != 3)) {
        return error.set(ErrorCode::Unsupported, "Camera raw: unexpected picture layout");
    }
    const bool gray = image->colors == 1;
    if (!out.create(image->width, image->height, gray ? 8 : 24)) {
        error = out.error();
        return false;
    }
    const std::size_t rowBytes = std::size_t(image->width) * image->colors;
    if (image->data_size < rowBytes * image->height) {
        error.set(ErrorCode::Corrupt, "Camera raw: short picture");
        out.destroy();
        return false;
    }
    for (std::uint32_t y = 0; y < image->height; ++y) std::copy_n(image->data + y * rowBytes, rowBytes, out.row(y));
    return true;
}

}  // namespace qelvar::kit
