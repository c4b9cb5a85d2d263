// Camera raw over LibRaw (its thread-safe build: decoders may run on several
// threads at once): the demosaiced picture at full size and 8 bits, white
// balance as the camera set it, turned the way the camera was held.
//
// This reader comes last in the kit's order and LibRaw recognises some
// cameras by odd marks or by the file size alone, so besides LibRaw's own
// identification the picture must come from a file that can hold its
// sensor data.
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <libraw.h>

#include <algorithm>
#include <memory>
#include <new>

namespace qelvar::kit {

namespace {

struct Libraw {
    SharedLibrary library{QELVAR_RAW_SONAME};
    QELVAR_SHARED_FUNCTION(library, libraw_init);
    QELVAR_SHARED_FUNCTION(library, libraw_close);
    QELVAR_SHARED_FUNCTION(library, libraw_set_dataerror_handler);
    QELVAR_SHARED_FUNCTION(library, libraw_set_memerror_handler);
    QELVAR_SHARED_FUNCTION(library, libraw_open_buffer);
    QELVAR_SHARED_FUNCTION(library, libraw_unpack);
    QELVAR_SHARED_FUNCTION(library, libraw_dcraw_process);
    QELVAR_SHARED_FUNCTION(library, libraw_dcraw_make_mem_image);
    QELVAR_SHARED_FUNCTION(library, libraw_dcraw_clear_mem);
    QELVAR_SHARED_FUNCTION(library, libraw_strerror);
};

struct Release {
    void operator()(libraw_data_t* data) const { sharedTable<Libraw>().libraw_close(data); }
    void operator()(libraw_processed_image_t* image) const { sharedTable<Libraw>().libraw_dcraw_clear_mem(image); }
};

// LibRaw's own handlers print to the console.
void ignoreDataError(void*, const char*, const int) {}
void ignoreMemoryError(void*, const char*, const char*) {}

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
    const Libraw& raw = sharedTable<Libraw>();
    if (!raw.library.ok()) return error.set(ErrorCode::Unsupported, "Camera raw: " + raw.library.error());
    std::unique_ptr<libraw_data_t, Release> data(raw.libraw_init(LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    if (!data) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    raw.libraw_set_dataerror_handler(data.get(), ignoreDataError, nullptr);
    raw.libraw_set_memerror_handler(data.get(), ignoreMemoryError, nullptr);
    data->params.output_bps = 8;
    data->params.use_camera_wb = 1;
    data->params.max_raw_memory_mb = 1024;

    const int opened = raw.libraw_open_buffer(data.get(), const_cast<std::uint8_t*>(in.data), in.size);
    if (opened == LIBRAW_UNSUFFICIENT_MEMORY) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    if (opened != LIBRAW_SUCCESS || !holdsSensorData(*data, in.size))
        return error.set(ErrorCode::NotThisFormat, "Not a camera raw file");
    if (!Picture::fitsMemoryCap(data->sizes.width, data->sizes.height, 24)) {
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(data->sizes.width, data->sizes.height, 24));
    }
    int code = raw.libraw_unpack(data.get());
    if (code == LIBRAW_SUCCESS) code = raw.libraw_dcraw_process(data.get());
    std::unique_ptr<libraw_processed_image_t, Release> image;
    if (code == LIBRAW_SUCCESS) image.reset(raw.libraw_dcraw_make_mem_image(data.get(), &code));
    if (!image || code != LIBRAW_SUCCESS) {
        return error.set(codeOf(code), std::string("Camera raw: ") + raw.libraw_strerror(code));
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
