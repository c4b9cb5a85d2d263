#include "engine/kit/codecs/Codec.h"

namespace qelvar::kit {

const std::vector<CodecEntry>& codecTable() {
    // The order in which a file of unknown format is offered to the decoders:
    // formats with strong signatures first, the weakly marked ones (TGA, PCX,
    // WBMP) after them, camera raw after those, and the formats of today's
    // phones and web pages behind all of them.
    static const std::vector<CodecEntry> table = {
        {Format::Bmp, "BMP", decodeBmp, encodeBmp},
        {Format::Jpg, "JPEG", decodeJpeg, encodeJpeg},
        {Format::Ico, "ICO", decodeIco, nullptr},
        {Format::Gif, "GIF", decodeGif, encodeGif},
        {Format::Png, "PNG", decodePng, encodePng},
        {Format::Tif, "TIFF", decodeTiff, nullptr},
        {Format::Mng, "MNG", decodeMng, nullptr},
        {Format::Tga, "TGA", decodeTga, nullptr},
        {Format::Pcx, "PCX", decodePcx, nullptr},
        {Format::Wbmp, "WBMP", decodeWbmp, nullptr},
        {Format::Wmf, "WMF", decodeWmf, nullptr},
        {Format::Jp2, "JP2", decodeJp2, encodeJp2},
        {Format::Jpc, "JPC", decodeJpc, encodeJpc},
        {Format::Pgx, "PGX", decodePgx, nullptr},
        {Format::Pnm, "PNM", decodePnm, nullptr},
        {Format::Ras, "RAS", decodeRas, nullptr},
        {Format::Ska, "SKA", decodeSka, nullptr},
        {Format::Raw, "RAW", decodeRaw, nullptr},
        {Format::Webp, "WEBP", decodeWebp, encodeWebp},
        {Format::Avif, "AVIF", decodeAvif, nullptr},
        {Format::Heif, "HEIF", decodeHeif, nullptr},
        {Format::Jxl, "JXL", decodeJxl, nullptr},
    };
    return table;
}

const CodecEntry* findCodec(Format format) {
    for (const CodecEntry& codec : codecTable())
        if (codec.format == format) return &codec;
    return nullptr;
}

}  // namespace qelvar::kit
