// Placeholder until this codec family is written.
#include "engine/kit/codecs/Codec.h"
namespace qelvar::kit {
bool decodeJp2(ByteSpan, Picture&, std::string& e) { e = "not built yet"; return false; }
bool decodeJpc(ByteSpan, Picture&, std::string& e) { e = "not built yet"; return false; }
bool encodeJp2(const PictureView&, std::vector<std::uint8_t>&, std::string& e) { e = "not built yet"; return false; }
bool encodeJpc(const PictureView&, std::vector<std::uint8_t>&, std::string& e) { e = "not built yet"; return false; }
}
