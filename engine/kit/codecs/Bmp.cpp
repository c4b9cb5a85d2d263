// Placeholder until this codec family is written.
#include "engine/kit/codecs/Codec.h"
namespace qelvar::kit {
bool decodeBmp(ByteSpan, Picture&, std::string& e) { e = "not built yet"; return false; }
bool encodeBmp(const PictureView&, std::vector<std::uint8_t>&, std::string& e) { e = "not built yet"; return false; }
}
