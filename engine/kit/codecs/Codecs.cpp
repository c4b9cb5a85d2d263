/*
 * Keeps the table of codecs and the way a format is found in it. Each entry pairs a format with
 * decode and encode functions, which go through wrappers that turn any exception into an error and
 * discard half-written output. Entries for formats with a signature test also carry one. Callers
 * either look up one format with findCodec or walk codecTable in its order.
 */
#include "engine/kit/codecs/Codec.h"

#include <cstring>
#include <new>
#include <string_view>

namespace qelvar::kit {

namespace {

// The one place where an exception from a codec or its library ends. The
// texts are short enough to be stored without allocating, which matters
// when the exception was std::bad_alloc.
template <typename Body>
bool contain(Error& error, Body&& body) noexcept {
    // The body's own result passes through unchanged; an exception becomes the result of
    // error.set, which the wrappers below treat as failure.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    } catch (...) {
        return error.set(ErrorCode::Corrupt, "Codec failure");
    }
}

template <bool (*Decode)(ByteSpan, Picture&, Error&)>
bool guarded(ByteSpan in, Picture& out, Error& error) noexcept {
    // On failure the picture is destroyed, so a caller never sees rows half filled by a decoder
    // that threw or gave up.
    if (contain(error, [&] { return Decode(in, out, error); })) return true;
    out.destroy();
    return false;
}

template <bool (*Decode)(ByteSpan, Picture&, ShrinkRequest*, Error&)>
bool guarded(ByteSpan in, Picture& out, Error& error) noexcept {
    // A null shrink request lets decoders that can shrink decode at full size through the plain
    // decode signature.
    if (contain(error, [&] { return Decode(in, out, nullptr, error); })) return true;
    out.destroy();
    return false;
}

template <bool (*Decode)(ByteSpan, Picture&, ShrinkRequest*, Error&)>
bool shrinking(ByteSpan in, Picture& out, ShrinkRequest& shrink, Error& error) noexcept {
    // Unlike guarded, the caller's shrink request reaches the decoder.
    if (contain(error, [&] { return Decode(in, out, &shrink, error); })) return true;
    out.destroy();
    return false;
}

template <bool (*Decode)(ByteInput&, Picture&, ShrinkRequest*, Error&)>
bool fromInput(ByteInput& in, Picture& out, ShrinkRequest* request, Error& error) noexcept {
    // Reads from a ByteInput rather than a span; the request may be null, as in guarded.
    if (contain(error, [&] { return Decode(in, out, request, error); })) return true;
    out.destroy();
    return false;
}

template <bool (*Encode)(const PictureView&, std::vector<std::uint8_t>&, Error&)>
bool guarded(const PictureView& in, std::vector<std::uint8_t>& out, Error& error) noexcept {
    if (contain(error, [&] { return Encode(in, out, error); })) return true;
    // Bytes already appended by a failed encoder are dropped, so a failure never leaves partial
    // output.
    out.clear();
    return false;
}

bool startsWith(ByteSpan head, std::string_view mark) {
    // The size is checked before memcmp, so a head shorter than the mark never matches; a 1-byte
    // head fails the "BM" test.
    return head.size >= mark.size() && std::memcmp(head.data, mark.data(), mark.size()) == 0;
}
bool startsBmp(ByteSpan head) { return startsWith(head, "BM"); }
bool startsJpeg(ByteSpan head) { return startsWith(head, "\xFF\xD8"); }
bool startsGif(ByteSpan head) { return startsWith(head, "GIF8"); }
bool startsPng(ByteSpan head) { return startsWith(head, "\x89PNG\r\n\x1A\n"); }
bool startsTiff(ByteSpan head) {
    using namespace std::string_view_literals;
    // The sv literals keep their embedded zero bytes; built from a plain char pointer, these marks
    // would stop at the first zero.
    for (const std::string_view mark : {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv})
        if (startsWith(head, mark)) return true;
    return false;
}
// The weakly marked formats' first bytes; their decoders check the rest of
// the header and leave a file that fails it to the others.
bool startsPcx(ByteSpan head) {
    // A PCX head needs byte 0 equal to 0x0A, byte 1 at most 5 and not 1, byte 2 at most 1, and
    // byte 3 one of 1, 2, 4 or 8; for example 0A 05 01 08 passes, 0A 01 01 08 does not.
    return head.size >= 4 && head.data[0] == 0x0A && head.data[1] != 1 && head.data[1] <= 5 && head.data[2] <= 1 &&
           (head.data[3] == 1 || head.data[3] == 2 || head.data[3] == 4 || head.data[3] == 8);
}
// The length is given explicitly because constructing the view from the literal alone would stop
// at its first zero byte.
bool startsWbmp(ByteSpan head) { return startsWith(head, std::string_view("\0\0", 2)); }
bool startsPgx(ByteSpan head) { return startsWith(head, "PG"); }
bool startsRas(ByteSpan head) { return startsWith(head, "\x59\xA6\x6A\x95"); }
bool startsPnm(ByteSpan head) {
    // Only 'P' followed by a digit from 1 to 7 is accepted; "P8" or "PX" is not.
    return head.size >= 2 && head.data[0] == 'P' && head.data[1] >= '1' && head.data[1] <= '7';
}

}  // namespace

// Built once on the first call and kept for the program's life, so pointers into it stay valid.
const std::vector<CodecEntry>& codecTable() {
    // The order in which a file of unknown format is offered to the decoders:
    // formats with strong signatures first, the weakly marked ones (TGA, PCX,
    // WBMP) after them, camera raw after those, and the formats of today's
    // phones and web pages behind all of them.
    static const std::vector<CodecEntry> table = {
        {Format::Bmp, guarded<decodeBmp>, guarded<encodeBmp>, true, shrinking<decodeBmp>, fromInput<decodeBmpInput>,
         startsBmp},
        {Format::Jpg, guarded<decodeJpeg>, guarded<encodeJpeg>, true, shrinking<decodeJpeg>, fromInput<decodeJpegInput>,
         startsJpeg},
        {Format::Ico, guarded<decodeIco>, nullptr},
        {Format::Gif, guarded<decodeGif>, guarded<encodeGif>, true, shrinking<decodeGif>, fromInput<decodeGifInput>,
         startsGif},
        {Format::Png, guarded<decodePng>, guarded<encodePng>, true, shrinking<decodePng>, fromInput<decodePngInput>,
         startsPng},
        {Format::Tif, guarded<decodeTiff>, nullptr, true, shrinking<decodeTiff>, fromInput<decodeTiffInput>,
         startsTiff},
        {Format::Mng, guarded<decodeMng>, nullptr},
        {Format::Tga, guarded<decodeTga>, nullptr, true, shrinking<decodeTga>, fromInput<decodeTgaInput>, startsTga},
        {Format::Pcx, guarded<decodePcx>, nullptr, true, shrinking<decodePcx>, fromInput<decodePcxInput>, startsPcx},
        {Format::Wbmp, guarded<decodeWbmp>, nullptr, true, shrinking<decodeWbmp>, fromInput<decodeWbmpInput>,
         startsWbmp},
        {Format::Wmf, guarded<decodeWmf>, nullptr},
        {Format::Jp2, guarded<decodeJp2>, guarded<encodeJp2>},
        {Format::Jpc, guarded<decodeJpc>, guarded<encodeJpc>},
        {Format::Pgx, guarded<decodePgx>, nullptr, true, shrinking<decodePgx>, fromInput<decodePgxInput>, startsPgx},
        {Format::Pnm, guarded<decodePnm>, nullptr, true, shrinking<decodePnm>, fromInput<decodePnmInput>, startsPnm},
        {Format::Ras, guarded<decodeRas>, nullptr, true, shrinking<decodeRas>, fromInput<decodeRasInput>, startsRas},
        {Format::Ska, guarded<decodeSka>, nullptr, false},
        {Format::Raw, guarded<decodeRaw>, nullptr},
        {Format::Webp, guarded<decodeWebp>, guarded<encodeWebp>},
        {Format::Avif, guarded<decodeAvif>, guarded<encodeAvif>},
        {Format::Heif, guarded<decodeHeif>, nullptr},
        {Format::Jxl, guarded<decodeJxl>, guarded<encodeJxl>},
    };
    return table;
}

const CodecEntry* findCodec(Format format) {
    // A linear search that returns the first entry of this format, or nullptr when the table has
    // none.
    for (const CodecEntry& codec : codecTable())
        if (codec.format == format) return &codec;
    return nullptr;
}

}  // namespace qelvar::kit
