#include "engine/kit/Error.h"

namespace qelvar::kit {

const char* errorCodeText(ErrorCode code) noexcept {
    switch (code) {
    case ErrorCode::None: return "no error";
    case ErrorCode::NotThisFormat: return "unknown or wrong format";
    case ErrorCode::Truncated: return "truncated data";
    case ErrorCode::Corrupt: return "corrupt data";
    case ErrorCode::Unsupported: return "unsupported picture";
    case ErrorCode::OverMemoryCap: return "picture too large";
    case ErrorCode::OutOfMemory: return "out of memory";
    case ErrorCode::CannotRead: return "cannot read the file";
    case ErrorCode::CannotWrite: return "cannot write the file";
    }
    return "unknown error";
}

bool Error::set(ErrorCode c, std::string text) {
    code = c;
    detail = text.empty() ? std::string(errorCodeText(c)) : std::move(text);
    return false;
}

}  // namespace qelvar::kit
