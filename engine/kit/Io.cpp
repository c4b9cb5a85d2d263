#include "engine/kit/Io.h"
#include "engine/kit/codecs/Exif.h"

#include "engine/kit/Files.h"
#include "engine/kit/PictureExtent.h"
#include "engine/kit/codecs/Codec.h"

#include <cstring>
#include <memory>
#include <new>

namespace qelvar::kit {

namespace {

// One decoder's answer: no error and a picture, or the reason and an empty
// picture. With a shrink wanted, the decoder shrinks as it decodes when it
// can; when it did not, the whole picture is shrunk here.
template <typename Decode>
Error decodeWith(Decode&& decode, Picture& out, ShrinkRequest* shrink) {
    Error error;
    if (shrink) shrink->done = shrink->streamed = false;  // a decoder tried before may have started to
    const bool decoded = decode(error);
    if (decoded && out.isValid() && shrink && shrink->to && !shrink->done) {
        const ShrinkSize size = shrink->to(out.width(), out.height());
        if (!(size == ShrinkSize{out.width(), out.height()}) && !out.qiShrink(size.width, size.height)) {
            error = out.error();
            out.destroy();
            return error;
        }
    }
    if (decoded && out.isValid()) return {};
    out.destroy();
    // A decoder that fails without saying why is taken at its word that the
    // data was its own.
    if (!error.failed()) error.set(ErrorCode::Corrupt, "Decode: Unknown or wrong format");
    return error;
}

Error decodeWith(const CodecEntry& codec, ByteSpan in, Picture& out, ShrinkRequest* shrink) {
    return decodeWith(
        [&](Error& error) {
            return shrink && codec.decodeShrinking ? codec.decodeShrinking(in, out, *shrink, error)
                                                   : codec.decode(in, out, error);
        },
        out, shrink);
}

// The codec that reads this file in blocks: the named format's, or for an
// unnamed file the one whose signature it starts with. Null when the file
// must be read whole.
const CodecEntry* blockReader(ByteInput& file, Format format) {
    if (format != Format::Unknown) {
        const CodecEntry* codec = findCodec(format);
        return codec && codec->decodeInput ? codec : nullptr;
    }
    // Long enough for the header of a format that has no signature (TGA).
    std::uint8_t head[32];
    const ByteSpan start{head, file.read(0, head, sizeof head)};
    for (const CodecEntry& codec : codecTable())
        if (codec.decodeInput && codec.triedUnnamed && codec.startsFile(start)) return &codec;
    return nullptr;
}

// The format the data is in, as its decoder read it. The JPEG 2000 readers
// take either flavour, so the data says which it is: a bare code stream
// opens with its SOC marker.
Format formatOfData(Format decoder, ByteSpan in) {
    if (decoder != Format::Jp2 && decoder != Format::Jpc) return decoder;
    return in.size >= 2 && in.data[0] == 0xFF && in.data[1] == 0x4F ? Format::Jpc : Format::Jp2;
}

// Every failure leaves the picture empty with its reason in picture.error().
bool fail(Picture& picture, const Error& error) {
    picture.destroy();
    picture.setError(error);
    return false;
}

bool fail(Picture& picture, ErrorCode code, const char* text) {
    Error error;
    error.set(code, text);
    return fail(picture, error);
}

bool loadShrunk(Picture& picture, const std::uint8_t* data, std::size_t size, Format format,
                ShrinkRequest* shrink) try {
    picture.destroy();
    // A picture loaded anew carries the file's own resolution, colour
    // profile and metadata, never the last one's.
    picture.setResolution(0, 0);
    picture.setIccProfile(nullptr, 0);
    picture.setExif(nullptr, 0);
    picture.setXmp(nullptr, 0);
    if (data == nullptr || size == 0) return fail(picture, ErrorCode::CannotRead, "Unable to load resource!");
    const ByteSpan in{data, size};
    if (format != Format::Unknown) {
        const CodecEntry* codec = findCodec(format);
        if (!codec || !codec->decode) return fail(picture, ErrorCode::Unsupported, "Decode: format not supported");
        const Error error = decodeWith(*codec, in, picture, shrink);
        picture.setError(error);
        if (shrink && !error.failed()) shrink->format = formatOfData(format, in);
        return !error.failed();
    }
    // The first decoder that recognises the data decides; the weakly marked
    // formats late in the order never see a broken file of a strong one.
    for (const CodecEntry& codec : codecTable()) {
        if (!codec.decode || !codec.triedUnnamed) continue;
        const Error error = decodeWith(codec, in, picture, shrink);
        picture.setError(error);
        if (shrink && !error.failed()) shrink->format = formatOfData(codec.format, in);
        if (!error.failed()) return true;
        if (error.code != ErrorCode::NotThisFormat) return false;
    }
    return fail(picture, ErrorCode::NotThisFormat, "Decode: Unknown or wrong format");
} catch (const std::bad_alloc&) {
    return fail(picture, ErrorCode::OutOfMemory, "Out of memory");
}

// Whether a decoder that runs on unnamed files (the formats without a
// signature among them) takes the head of a file for its own: anything but
// "not this format" means the rest of the file is worth reading.
bool claimedByADecoder(const std::uint8_t* head, std::size_t size) {
    for (const CodecEntry& codec : codecTable()) {
        if (!codec.decode || !codec.triedUnnamed) continue;
        Picture scratch;
        Error error;
        const bool decoded = codec.decode(ByteSpan{head, size}, scratch, error);
        scratch.destroy();
        if (decoded || error.code != ErrorCode::NotThisFormat) return true;
    }
    return false;
}

// Small files are read whole. A large one is read only as far as its picture
// goes, and not at all past its first bytes when no decoder takes them: a
// file of a gigabyte that is no picture costs a few megabytes.
bool readPicture(const std::string& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size, Error& error) {
    InputFile file;
    if (!file.open(path, error)) return false;
    // Often a file still being written, never a picture.
    if (file.size() == 0) return error.set(ErrorCode::Truncated, "empty file");
    if (file.size() <= kReadWholeBytes) return file.readStart(file.size(), bytes, size, error);
    std::uint8_t head[kHeadBytes];
    const std::size_t headSize = file.readAt(0, head, sizeof head);
    if (!hasPictureSignature(head, headSize)) {
        if (!file.readStart(kReadWholeBytes, bytes, size, error)) return false;
        if (!claimedByADecoder(bytes.get(), size))
            return error.set(ErrorCode::NotThisFormat, "Decode: Unknown or wrong format");
        return file.readStart(file.size(), bytes, size, error);
    }
    return file.readStart(pictureEnd(file), bytes, size, error);
}

bool loadFile(Picture& picture, const std::string& path, Format format, ShrinkRequest* shrink) try {
    picture.destroy();
    Error error;
    {
        InputFile file;
        if (!file.open(path, error)) return fail(picture, error);
        if (const CodecEntry* codec = file.size() > 0 ? blockReader(file, format) : nullptr) {
            picture.setResolution(0, 0);
            picture.setIccProfile(nullptr, 0);
            picture.setExif(nullptr, 0);
            picture.setXmp(nullptr, 0);
            error = decodeWith([&](Error& e) { return codec->decodeInput(file, picture, shrink, e); }, picture, shrink);
            picture.setError(error);
            if (shrink && !error.failed()) shrink->format = codec->format;
            // A file that only starts like the format's is offered to them all.
            if (format != Format::Unknown || error.code != ErrorCode::NotThisFormat) return !error.failed();
            error = {};
        }
    }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    if (!readPicture(path, bytes, size, error)) return fail(picture, error);
    return loadShrunk(picture, bytes.get(), size, format, shrink);
} catch (const std::bad_alloc&) {
    return fail(picture, ErrorCode::OutOfMemory, "Out of memory");
}

}  // namespace

bool load(Picture& picture, const std::string& path, Format format) { return loadFile(picture, path, format, nullptr); }

bool loadFromMemory(Picture& picture, const std::uint8_t* data, std::size_t size, Format format) {
    return loadShrunk(picture, data, size, format, nullptr);
}

bool load(Picture& picture, const std::string& path, const ShrinkTo& shrinkTo, Format format) {
    ShrinkRequest shrink{shrinkTo};
    return loadFile(picture, path, format, shrinkTo ? &shrink : nullptr);
}

bool load(Picture& picture, const std::string& path, ShrinkRequest& request, Format format) {
    return loadFile(picture, path, format, &request);
}

bool loadFromMemory(Picture& picture, const std::uint8_t* data, std::size_t size, ShrinkRequest& request,
                    Format format) {
    return loadShrunk(picture, data, size, format, &request);
}

bool loadFromMemory(Picture& picture, const std::uint8_t* data, std::size_t size, const ShrinkTo& shrinkTo,
                    Format format) {
    ShrinkRequest shrink{shrinkTo};
    return loadShrunk(picture, data, size, format, shrinkTo ? &shrink : nullptr);
}

bool encodeView(const PictureView& view, Format format, std::vector<std::uint8_t>& out, Error& error) try {
    const CodecEntry* codec = findCodec(format);
    if (!codec || !codec->encode) return error.set(ErrorCode::Unsupported, "Encode: format not supported");
    if (view.width == 0 || view.height == 0 || view.pixels == nullptr)
        return error.set(ErrorCode::Unsupported, "Encode: empty picture");
    if (view.bpp != 24) return error.set(ErrorCode::Unsupported, "Encode: picture must be 24 bits");
    out.clear();
    return codec->encode(view, out, error);
} catch (const std::bad_alloc&) {
    return error.set(ErrorCode::OutOfMemory, "Out of memory");
}

std::unique_ptr<RowEncoder> rowEncoder(Format format) try {
    if (format == Format::Bmp) return bmpRowEncoder();
    return format == Format::Jpg ? jpegRowEncoder() : nullptr;
} catch (const std::bad_alloc&) {
    return nullptr;
}

bool hasLargePieceEncoder(Format format) {
    return format == Format::Png || format == Format::Bmp || format == Format::Jpg;
}

std::unique_ptr<RowEncoder> largePieceEncoder(Format format) try {
    if (!hasLargePieceEncoder(format)) return nullptr;
    if (format == Format::Png) return pngRowEncoder();
    return rowEncoder(format);
} catch (const std::bad_alloc&) {
    return nullptr;
}

bool encode(const Picture& picture, std::vector<std::uint8_t>& out, Format format, Error& error) try {
    if (!picture.isValid()) return error.set(ErrorCode::Unsupported, "Encode: empty picture");
    if (picture.bpp() == 24) return encodeView(picture.view(), format, out, error);
    Picture wide(picture);
    if (!wide.isValid() || !wide.increaseBpp(24)) {  // a copy refused memory, or the widening did
        error = wide.error();
        return false;
    }
    return encodeView(wide.view(), format, out, error);
} catch (const std::bad_alloc&) {
    return error.set(ErrorCode::OutOfMemory, "Out of memory");
}

bool save(const Picture& picture, const std::string& path, Format format, Error& error) try {
    std::vector<std::uint8_t> bytes;
    return encode(picture, bytes, format, error) && writeFileAtomically(path, bytes, error);
} catch (const std::bad_alloc&) {
    return error.set(ErrorCode::OutOfMemory, "Out of memory");
}

PieceMetadata PieceMetadata::of(const std::uint8_t* exif, std::size_t exifSize, const std::uint8_t* xmp,
                                std::size_t xmpSize, bool keepGps) {
    PieceMetadata metadata;
    if (exif && exifSize) metadata.exif = exifForPieces(exif, exifSize, keepGps);
    if (xmp && xmpSize) metadata.xmp = xmpForPieces(std::string(xmp, xmp + xmpSize), keepGps);
    return metadata;
}

void PieceMetadata::attach(PictureView& view) const {
    view.exif = exif.empty() ? nullptr : exif.data();
    view.exifSize = exif.size();
    view.xmp = xmp.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(xmp.data());
    view.xmpSize = xmp.size();
}

}  // namespace qelvar::kit
