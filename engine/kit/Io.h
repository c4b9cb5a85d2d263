// Loading and saving pictures: the layer above the codecs that reads files,
// tries the decoders in the kit's order and encodes through the codec table.
#pragma once

#include "engine/kit/Error.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelvar::kit {

// Loading. With Format::Unknown the decoders are tried in the kit's order
// until one recognises the data: its answer is the picture's, success or
// failure; "Decode: Unknown or wrong format" when none recognises it. On
// failure the picture is left empty and picture.error() says why.
bool load(Picture& picture, const std::string& path, Format format = Format::Unknown);
bool loadFromMemory(Picture& picture, const std::uint8_t* data, std::size_t size, Format format = Format::Unknown);

// Loading and shrinking in one: once the picture's upright size is known,
// shrinkTo says the size wanted, and the picture is shrunk to it as by
// Picture::qiShrink, pixel for pixel. Decoders that produce rows in order
// shrink as they decode and never hold the full-size picture; the others
// decode it whole first. Either way a picture over the memory cap at full
// size is refused.
bool load(Picture& picture, const std::string& path, const ShrinkTo& shrinkTo, Format format = Format::Unknown);
bool loadFromMemory(Picture& picture, const std::uint8_t* data, std::size_t size, const ShrinkTo& shrinkTo,
                    Format format = Format::Unknown);

// Loading as the request asks: shrunk, and with its rows handed to
// request.stream when that takes them (request.streamed then says so, and the
// picture holds nothing of use). A streamed picture is not held whole, so the
// memory cap does not apply to it.
// request.format says which decoder read the picture.
bool load(Picture& picture, const std::string& path, ShrinkRequest& request, Format format = Format::Unknown);
bool loadFromMemory(Picture& picture, const std::uint8_t* data, std::size_t size, ShrinkRequest& request,
                    Format format = Format::Unknown);

// Saving: the file is created or replaced only when encoding succeeded.
bool save(const Picture& picture, const std::string& path, Format format, Error& error);
bool encode(const Picture& picture, std::vector<std::uint8_t>& out, Format format, Error& error);

// Encodes a view (a whole picture or a strip of one) in the given format.
bool encodeView(const PictureView& view, Format format, std::vector<std::uint8_t>& out, Error& error);

// A JPEG file stored as JPEG XL's lossless recompression of it: decoding
// the JPEG XL file back to JPEG gives the very bytes of the JPEG file.
bool recompressJpegAsJxl(const std::uint8_t* jpeg, std::size_t size, std::vector<std::uint8_t>& out,
                         Error& error) noexcept;

// A picture's EXIF and XMP as its pieces carry them: without what a piece
// contradicts (orientation, thumbnail) and without the position unless
// keepGps. attach() points a view's metadata at them, for as long as they live.
struct PieceMetadata {
    std::vector<std::uint8_t> exif;
    std::string xmp;

    static PieceMetadata of(const std::uint8_t* exif, std::size_t exifSize, const std::uint8_t* xmp,
                            std::size_t xmpSize, bool keepGps);
    void attach(PictureView& view) const;
};

// What of a picture's own EXIF block and XMP packet (either may be null), as
// they are made for pieces, a JPEG piece leaves out for want of room; empty
// when both fit.
std::string jpegMetadataLeftOut(const std::vector<std::uint8_t>* exif, const std::vector<std::uint8_t>* xmp,
                                bool keepGps);

// An encoder that takes a piece's rows as they come, for pieces not held
// whole; the bytes are those encodeView gives for the same pixels. start
// takes the piece's size and settings from a view whose pixels it does not
// read; then every row, top-down, 24-bit RGB; then finish. Never throws.
class RowEncoder {
public:
    virtual ~RowEncoder() = default;
    virtual bool start(const PictureView& settings, std::vector<std::uint8_t>& out, Error& error) = 0;
    virtual bool addRow(const std::uint8_t* rgb, Error& error) = 0;
    virtual bool finish(Error& error) = 0;
    // Between rows, and once more after finish: moves the bytes finished so
    // far into part (replacing what it held) and answers where in the file
    // they belong, so that a piece larger than memory should hold is written
    // while it is encoded. Most encoders give their bytes in file order; one
    // whose rows lie bottom-up in its file (BMP) gives each part its place.
    // Throws std::bad_alloc when even a small new buffer cannot be had.
    virtual std::uint64_t takeBytes(std::vector<std::uint8_t>& part) = 0;
};
// Null for a format whose encoder needs the whole piece at once.
std::unique_ptr<RowEncoder> rowEncoder(Format format);
// For a piece too large to hold at all (over the memory cap), which
// encodeView could not take: an encoder of its rows as they come whose bytes
// may differ from encodeView's but decode to the same pixels. Null for a
// format that has none.
std::unique_ptr<RowEncoder> largePieceEncoder(Format format);
// Whether largePieceEncoder has one for the format, without making it.
bool hasLargePieceEncoder(Format format);

}  // namespace qelvar::kit
