// HEIF and HEIC over libheif: the primary image, with its clean aperture,
// rotation and mirror applied by libheif, deeper samples rounded to 8 bits.
// AVIF files, though HEIF too, are left to the AVIF decoder.
#include "engine/kit/codecs/Codec.h"
#include "engine/kit/codecs/HeifItems.h"
#include "engine/kit/codecs/IsoBoxes.h"
#include "engine/kit/codecs/DecoderOutput.h"
#include "engine/kit/codecs/SharedLibrary.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include <libheif/heif.h>

namespace qelvar::kit {

namespace {

struct Libheif {
    SharedLibrary library{QELVAR_HEIF_SONAME};
    QELVAR_SHARED_FUNCTION(library, heif_context_alloc);
    QELVAR_SHARED_FUNCTION(library, heif_context_free);
    QELVAR_SHARED_FUNCTION(library, heif_context_set_max_decoding_threads);
    QELVAR_SHARED_FUNCTION(library, heif_context_read_from_memory_without_copy);
    QELVAR_SHARED_FUNCTION(library, heif_context_get_primary_image_handle);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_release);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_ispe_width);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_ispe_height);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_width);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_height);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_has_alpha_channel);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_luma_bits_per_pixel);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_color_profile_type);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_raw_color_profile_size);
    QELVAR_SHARED_FUNCTION(library, heif_image_handle_get_raw_color_profile);
    QELVAR_SHARED_FUNCTION(library, heif_decoding_options_alloc);
    QELVAR_SHARED_FUNCTION(library, heif_decoding_options_free);
    QELVAR_SHARED_FUNCTION(library, heif_decode_image);
    QELVAR_SHARED_FUNCTION(library, heif_image_release);
    QELVAR_SHARED_FUNCTION(library, heif_image_get_plane_readonly);
    QELVAR_SHARED_FUNCTION(library, heif_image_get_width);
    QELVAR_SHARED_FUNCTION(library, heif_image_get_height);
    QELVAR_SHARED_FUNCTION(library, heif_image_get_bits_per_pixel_range);
};

struct Release {
    void operator()(heif_context* p) const { sharedTable<Libheif>().heif_context_free(p); }
    void operator()(heif_image_handle* p) const { sharedTable<Libheif>().heif_image_handle_release(p); }
    void operator()(heif_image* p) const { sharedTable<Libheif>().heif_image_release(p); }
    void operator()(heif_decoding_options* p) const { sharedTable<Libheif>().heif_decoding_options_free(p); }
};
using ContextPtr = std::unique_ptr<heif_context, Release>;
using HandlePtr = std::unique_ptr<heif_image_handle, Release>;
using ImagePtr = std::unique_ptr<heif_image, Release>;
using OptionsPtr = std::unique_ptr<heif_decoding_options, Release>;

bool failed(const heif_error& result, const char* what, Error& error) {
    ErrorCode code = ErrorCode::Corrupt;
    switch (result.code) {
    case heif_error_Ok: return false;
    case heif_error_Memory_allocation_error:
        // libheif files a picture past its own limits (sizes, counts of
        // items) under memory, though no memory was short.
        if (result.subcode == heif_suberror_Security_limit_exceeded) {
            error.set(ErrorCode::OverMemoryCap, std::string("HEIF: ") + what + ": over libheif's limits");
            return true;
        }
        code = ErrorCode::OutOfMemory;
        break;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
    case heif_error_Plugin_loading_error: code = ErrorCode::Unsupported; break;
    default:
        if (result.subcode == heif_suberror_End_of_data) code = ErrorCode::Truncated;
        break;
    }
    error.set(code, std::string("HEIF: ") + what + ": " + (result.message ? result.message : "failed"));
    return true;
}

}  // namespace

bool decodeHeif(ByteSpan in, Picture& out, Error& error) {
    if (!hasIsoBrand(in, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}) ||
        hasIsoBrand(in, {"avif", "avis"}))
        return error.set(ErrorCode::NotThisFormat, "Not a HEIF file");
    const Libheif& heif = sharedTable<Libheif>();
    if (!heif.library.ok()) return error.set(ErrorCode::Unsupported, "HEIF: " + heif.library.error());
    ContextPtr context(heif.heif_context_alloc());
    if (!context) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    // Tiles are decoded on the calling thread: the engine already runs pieces side by side.
    heif.heif_context_set_max_decoding_threads(context.get(), 0);
    if (failed(heif.heif_context_read_from_memory_without_copy(context.get(), in.data, in.size, nullptr),
               "damaged file", error))
        return false;
    heif_image_handle* rawHandle = nullptr;
    if (failed(heif.heif_context_get_primary_image_handle(context.get(), &rawHandle), "no primary image", error))
        return false;
    HandlePtr handle(rawHandle);

    // The coded size counts, not the size after cropping: the whole coded
    // picture is decoded before the clean aperture is cut out of it.
    const auto width = std::uint32_t(
        std::max(heif.heif_image_handle_get_ispe_width(handle.get()), heif.heif_image_handle_get_width(handle.get())));
    const auto height = std::uint32_t(std::max(heif.heif_image_handle_get_ispe_height(handle.get()),
                                               heif.heif_image_handle_get_height(handle.get())));
    const bool alpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;
    if (!Picture::fitsMemoryCap(width, height, alpha ? 32 : 24))
        return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(width, height, alpha ? 32 : 24));
    const auto canvases = heifDerivedCanvases(in);
    if (!canvases)
        return error.set(ErrorCode::Corrupt, "HEIF: damaged file: a grid or overlay without a readable size");
    for (const HeifCanvas& canvas : *canvases)
        if (!Picture::fitsMemoryCap(canvas.width, canvas.height, alpha ? 32 : 24))
            return error.set(ErrorCode::OverMemoryCap, overMemoryCapText(canvas.width, canvas.height, alpha ? 32 : 24));
    if (!heifDerivedImagesAreMadeOfImages(in))
        return error.set(ErrorCode::Corrupt,
                         "HEIF: damaged file: a derived picture made of an item that is no picture");

    OptionsPtr options(heif.heif_decoding_options_alloc());
    if (!options) return error.set(ErrorCode::OutOfMemory, "Out of memory");
    // Deeper samples are taken as they are and rounded here: libheif's own
    // reduction to 8 bits drops the low bits.
    const bool deep = heif.heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    constexpr bool little = std::endian::native == std::endian::little;
    const heif_chroma chroma =
        !deep   ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
        : alpha ? (little ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBBAA_BE)
                : (little ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RRGGBB_BE);
    options->convert_hdr_to_8bit = 0;
    heif_image* rawImage = nullptr;
    const heif_error decoded =
        heif.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
    // The coded picture at 8 bits a sample: the least the decode holds.
    if (decoded.code == heif_error_Decoder_plugin_error &&
        memoryShortFor(std::uint64_t(width) * height * (alpha ? 4 : 3)))
        return error.set(ErrorCode::OutOfMemory, "HEIF: decoding the picture: out of memory");
    if (failed(decoded, "damaged picture data", error)) return false;
    ImagePtr image(rawImage);

    int stride = 0;
    const std::uint8_t* rows = heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decodedWidth = heif.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif.heif_image_get_height(image.get(), heif_channel_interleaved);
    const int depth = heif.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    if (!rows || decodedWidth <= 0 || decodedHeight <= 0 || (deep ? depth <= 8 || depth > 16 : depth != 8) ||
        stride % 2 != 0)
        return error.set(ErrorCode::Unsupported, "HEIF: unexpected decoded layout");
    if (!createPicture(out, std::uint32_t(decodedWidth), std::uint32_t(decodedHeight), 24, error, alpha)) return false;
    // libheif turns the coded YCbCr into RGB by the file's matrix; a profile
    // describes that RGB and goes with it into the pieces.
    const heif_color_profile_type profile = heif.heif_image_handle_get_color_profile_type(handle.get());
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        std::vector<std::uint8_t> icc(heif.heif_image_handle_get_raw_color_profile_size(handle.get()));
        if (!icc.empty() &&
            heif.heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok)
            out.setIccProfile(icc.data(), icc.size());
    }
    if (deep) {
        storeDeepRows(reinterpret_cast<const std::uint16_t*>(rows), std::size_t(stride) / 2, alpha ? 4 : 3,
                      (1u << depth) - 1, out);
    } else if (alpha) {
        storeRgbaRows(rows, std::size_t(stride), out);
    } else {
        for (std::uint32_t y = 0; y < out.height(); ++y)
            std::memcpy(out.row(y), rows + std::size_t(y) * std::size_t(stride), std::size_t(decodedWidth) * 3);
    }
    return true;
}

}  // namespace qelvar::kit
