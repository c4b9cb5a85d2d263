// The one small interface every format family offers the kit.
//
// A decoder gets the whole file in memory and either fills the picture and
// answers true, or answers false with its reason and leaves the picture
// empty. It must refuse foreign data quickly (check the signature or the
// header first) with ErrorCode::NotThisFormat, and only then: any other code
// tells an unnamed file's detection that the data was recognised, so that no
// later decoder is tried. It checks every size against the kit's memory cap
// before it allocates, never reads past the end of the data, and gives up in
// time proportional to the data's size. Libraries that report through
// callbacks or longjmp are contained inside their codec file: no exception
// may cross one of their frames.
//
// A decoder that produces rows in order may also shrink as it decodes: it
// takes a ShrinkRequest and puts its rows through a RowSink (RowSink.h).
//
// An encoder gets a view at 24 bits (or 24 bits plus alpha) and appends the
// file's bytes to out.
//
// The codec table holds each of them behind one wrapper that turns an
// exception into an error, so callers of the table never see one.
#pragma once

#include "engine/kit/rows/ByteInput.h"
#include "engine/kit/Io.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelvar::kit {

struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

using DecodeFn = bool (*)(ByteSpan in, Picture& out, Error& error) noexcept;
using DecodeShrinkingFn = bool (*)(ByteSpan in, Picture& out, ShrinkRequest& shrink, Error& error) noexcept;
using EncodeFn = bool (*)(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) noexcept;
using DecodeInputFn = bool (*)(ByteInput& in, Picture& out, ShrinkRequest* request, Error& error) noexcept;

// Decoders, one per format family. Each lives in codecs/<Family>.cpp. Those
// that take a ShrinkRequest (null for none) can shrink as they decode.
bool decodeBmp(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeJpeg(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeIco(ByteSpan in, Picture& out, Error& error);
bool decodeGif(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodePng(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
// The decoders that read a file in blocks, never holding it whole; the ones
// above are these over the bytes in memory.
bool decodePngInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeBmpInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodePnmInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeTiffInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeJpegInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeTgaInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodePcxInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeWbmpInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodePgxInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeRasInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeGifInput(ByteInput& in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeTiff(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeMng(ByteSpan in, Picture& out, Error& error);  // MNG and JNG
bool decodeTga(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodePcx(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeWbmp(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodeWmf(ByteSpan in, Picture& out, Error& error);  // WMF and EMF
bool decodeJp2(ByteSpan in, Picture& out, Error& error);  // JP2 files
bool decodeJpc(ByteSpan in, Picture& out, Error& error);  // JPEG 2000 code streams
bool decodePgx(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);
bool decodePnm(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);  // P1 to P6
bool decodeRas(ByteSpan in, Picture& out, ShrinkRequest* shrink, Error& error);  // Sun raster
bool decodeSka(ByteSpan in, Picture& out, Error& error);
bool decodeRaw(ByteSpan in, Picture& out, Error& error);   // camera raw
bool decodeWebp(ByteSpan in, Picture& out, Error& error);  // first frame of an animation
bool decodeAvif(ByteSpan in, Picture& out, Error& error);
bool decodeHeif(ByteSpan in, Picture& out, Error& error);  // HEIC and other HEIF, not AVIF
bool decodeJxl(ByteSpan in, Picture& out, Error& error);   // JPEG XL

// Whether a file's first bytes (a head of at least 32) start a TGA file, as
// its decoder's checks of the header take them: the format has no signature.
bool startsTga(ByteSpan head);

// Encoders of the output formats; jpegRowEncoder takes the rows as they come,
// and so does pngRowEncoder, for pieces too large to hold (its bytes are not
// encodePng's).
std::unique_ptr<RowEncoder> jpegRowEncoder();
std::unique_ptr<RowEncoder> pngRowEncoder();
// BMP's bytes are encodeBmp's, each part placed where the file holds it.
std::unique_ptr<RowEncoder> bmpRowEncoder();
bool encodeJpeg(const PictureView& in, std::vector<std::uint8_t>& out, Error& error);
bool encodeBmp(const PictureView& in, std::vector<std::uint8_t>& out, Error& error);
bool encodeGif(const PictureView& in, std::vector<std::uint8_t>& out, Error& error);
bool encodePng(const PictureView& in, std::vector<std::uint8_t>& out, Error& error);
bool encodeJp2(const PictureView& in, std::vector<std::uint8_t>& out, Error& error);
bool encodeJpc(const PictureView& in, std::vector<std::uint8_t>& out, Error& error);
bool encodeWebp(const PictureView& in, std::vector<std::uint8_t>& out, Error& error);

struct CodecEntry {
    Format format;
    DecodeFn decode;  // null when the kit cannot read the format
    EncodeFn encode;  // null when the kit cannot write the format
    // False for a format with no mark to tell it by: its decoder runs only
    // when the format is named, never on an unnamed file.
    bool triedUnnamed = true;
    // The decoder again, shrinking as it decodes; null when it cannot.
    DecodeShrinkingFn decodeShrinking = nullptr;
    // The decoder again, reading the file in blocks; null when it needs the
    // whole file in memory. With it, `startsFile` tells the format's files
    // by their first bytes, so that an unnamed file goes to it without being
    // read whole first; one that turns out not to be the format's after all
    // (NotThisFormat) is read whole and offered to every decoder.
    DecodeInputFn decodeInput = nullptr;
    bool (*startsFile)(ByteSpan head) = nullptr;
};

// Every format in the order in which an unnamed file's decoders are tried.
const std::vector<CodecEntry>& codecTable();
const CodecEntry* findCodec(Format format);

}  // namespace qelvar::kit
