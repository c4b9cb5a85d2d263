/*
 * Turns error codes into words and builds the text people see from a code and a codec's detail.
 * set keeps the detail non-empty and always answers false, so callers can return it directly.
 */
#include "engine/kit/Error.h"

#include <algorithm>
#include <cctype>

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
    case ErrorCode::NameTaken: return "the name is taken";
    }
    // Reached only for a value outside the listed codes.
    return "unknown error";
}

bool Error::set(ErrorCode c, std::string text) {
    code = c;
    detail = text.empty() ? std::string(errorCodeText(c)) : std::move(text);
    return false;
}

std::string Error::text() const {
    const std::string kind = errorCodeText(code);
    if (detail.empty()) return kind;
    std::string lower = detail;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The code's words are all lower case, so the detail is lowered to compare them: Truncated
    // with "JPEG: Truncated data" shows the detail alone, while "premature end" becomes "truncated
    // data: premature end".
    return lower.find(kind) != std::string::npos ? detail : kind + ": " + detail;
}

}  // namespace qelvar::kit
