// Placeholder until this codec family is written.
#include "engine/kit/codecs/Codec.h"
namespace qelvar::kit {
bool decodeJpeg(ByteSpan, Picture&, std::string& e) { e = "not built yet"; return false; }
bool encodeJpeg(const PictureView&, std::vector<std::uint8_t>&, std::string& e) { e = "not built yet"; return false; }
}
