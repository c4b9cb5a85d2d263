// One piece of a picture encoded and written to its file.
#pragma once

#include "engine/run/Failure.h"
#include "engine/kit/Files.h"
#include "engine/kit/Picture.h"

#include <string>

namespace qelvar {

// What became of one piece: the error is empty when it was saved.
struct PieceResult {
    bool saved = false;
    Failure error;
    bool skipped = false;    // not written: a file of its name was there
    std::string outputPath;  // set when skipped
};

// What a run asks of its pieces beyond format and quality. The colour
// profile and resolution always go into them; EXIF and XMP only when kept,
// and then without what the piece contradicts (orientation, thumbnail) and
// without the position unless that is kept too.
struct PieceOptions {
    bool keepMetadata = false;
    bool keepGps = false;
    bool reduceGifColours = false;                // GIF pieces of more than 256 colours as one frame of 256
    kit::Replace replace = kit::Replace::Always;  // Never: a name taken by then skips the piece
};

// A piece not written as its name was taken (kit::ErrorCode::NameTaken).
PieceResult SkippedPiece(const std::string& path);

// Encodes the box of the picture (clamped to it, not empty) in the format and
// writes it to path; never throws. Threads may share the picture.
PieceResult savePiece(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                      const std::string& path, PieceOptions options = {}) noexcept;

// The same piece written to a temporary file in the folder of `beside`, to
// be put in place (kit::commitTemporaryFile) once its picture is complete.
PieceResult savePieceAside(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                           const std::string& beside, kit::AsideFile& aside, PieceOptions options = {}) noexcept;

}  // namespace qelvar
