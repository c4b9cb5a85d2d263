// Placeholder until this codec family is written.
#include "engine/kit/codecs/Codec.h"
namespace qelvar::kit {
bool decodeGif(ByteSpan, Picture&, std::string& e) { e = "not built yet"; return false; }
bool encodeGif(const PictureView&, std::vector<std::uint8_t>&, std::string& e) { e = "not built yet"; return false; }
}
