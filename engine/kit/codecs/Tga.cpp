// Placeholder until this codec family is written.
#include "engine/kit/codecs/Codec.h"
namespace qelvar::kit {
bool decodeTga(ByteSpan, Picture&, std::string& e) { e = "not built yet"; return false; }
}
