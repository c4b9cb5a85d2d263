// Why a kit operation failed: a code a program can act on and the short text
// the decoder or encoder gave, which people see.
//
// The code says what kind of failure it was; only NotThisFormat lets an
// unnamed file go on to the next decoder. The detail keeps the codec's own
// words ("CXIMAGE_MAX_MEMORY exceeded", "GIF: corrupt image data").
#pragma once

#include <string>

namespace qelvar::kit {

enum class ErrorCode {
    None,
    NotThisFormat,  // the data is not of the format asked
    Truncated,      // the data ends before the picture does
    Corrupt,        // the data contradicts its format
    Unsupported,    // a variant of the format the kit does not read or write
    OverMemoryCap,  // the picture would exceed the kit's memory cap
    OutOfMemory,    // the system refused memory
    CannotRead,     // the file could not be read
    CannotWrite,    // the file or the encoded data could not be written
    NameTaken,      // the file was to keep what had its name, and something had
};

// The code in words, for people: "truncated data", "out of memory".
const char* errorCodeText(ErrorCode code) noexcept;

struct Error {
    ErrorCode code = ErrorCode::None;
    std::string detail;  // never empty when code is not None

    bool failed() const { return code != ErrorCode::None; }
    // Records a failure and answers false, so that a codec can end with
    // `return error.set(...)`. An empty detail becomes the code in words.
    bool set(ErrorCode c, std::string text);
    // For people: the detail, led by the kind of failure in words unless the
    // detail already says it ("truncated data: JPEG: premature end of data").
    std::string text() const;
    void clear() {
        code = ErrorCode::None;
        detail.clear();
    }
};

}  // namespace qelvar::kit
