// The one small interface every format family offers the kit.
//
// A decoder gets the whole file in memory and either fills the picture and
// answers true, or answers false with a short reason and leaves the picture
// empty. It must refuse foreign data quickly (check the signature or the
// header first), check every size against the kit's memory cap before it
// allocates, never read past the end of the data, and give up in time
// proportional to the data's size. Libraries that report through callbacks
// or longjmp are contained inside their codec file.
//
// An encoder gets a view at 24 bits (or 24 bits plus alpha) and appends the
// file's bytes to out.
#pragma once

#include "engine/kit/Picture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelvar::kit {

struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

using DecodeFn = bool (*)(ByteSpan in, Picture& out, std::string& error);
using EncodeFn = bool (*)(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);

// Decoders, one per format family. Each lives in codecs/<Family>.cpp.
bool decodeBmp(ByteSpan in, Picture& out, std::string& error);
bool decodeJpeg(ByteSpan in, Picture& out, std::string& error);
bool decodeIco(ByteSpan in, Picture& out, std::string& error);
bool decodeGif(ByteSpan in, Picture& out, std::string& error);
bool decodePng(ByteSpan in, Picture& out, std::string& error);
bool decodeTiff(ByteSpan in, Picture& out, std::string& error);
bool decodeMng(ByteSpan in, Picture& out, std::string& error);    // MNG and JNG
bool decodeTga(ByteSpan in, Picture& out, std::string& error);
bool decodePcx(ByteSpan in, Picture& out, std::string& error);
bool decodeWbmp(ByteSpan in, Picture& out, std::string& error);
bool decodeWmf(ByteSpan in, Picture& out, std::string& error);    // WMF and EMF
bool decodeJp2(ByteSpan in, Picture& out, std::string& error);    // JP2 files
bool decodeJpc(ByteSpan in, Picture& out, std::string& error);    // JPEG 2000 code streams
bool decodePgx(ByteSpan in, Picture& out, std::string& error);
bool decodePnm(ByteSpan in, Picture& out, std::string& error);    // P1 to P6
bool decodeRas(ByteSpan in, Picture& out, std::string& error);    // Sun raster
bool decodeSka(ByteSpan in, Picture& out, std::string& error);
bool decodeRaw(ByteSpan in, Picture& out, std::string& error);    // camera raw
bool decodeWebp(ByteSpan in, Picture& out, std::string& error);   // first frame of an animation
bool decodeAvif(ByteSpan in, Picture& out, std::string& error);
bool decodeHeif(ByteSpan in, Picture& out, std::string& error);   // HEIC and other HEIF, not AVIF
bool decodeJxl(ByteSpan in, Picture& out, std::string& error);    // JPEG XL

// Encoders of the output formats.
bool encodeJpeg(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);
bool encodeBmp(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);
bool encodeGif(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);
bool encodePng(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);
bool encodeJp2(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);
bool encodeJpc(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);
bool encodeWebp(const PictureView& in, std::vector<std::uint8_t>& out, std::string& error);

struct CodecEntry {
    Format format;
    const char* name;
    DecodeFn decode;   // null when the kit cannot read the format
    EncodeFn encode;   // null when the kit cannot write the format
};

// Every format in the order in which an unnamed file's decoders are tried.
const std::vector<CodecEntry>& codecTable();
const CodecEntry* findCodec(Format format);

}  // namespace qelvar::kit
