// One piece of a picture encoded and written to its file.
#pragma once

#include "engine/Failure.h"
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

// Encodes the box of the picture (clamped to it, not empty) in the format and
// writes it to path; never throws. Threads may share the picture.
PieceResult savePiece(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                      const std::string& path) noexcept;

// The same piece written to a temporary file in the folder of `beside`, to
// be put in place (kit::commitTemporaryFile) once its picture is complete.
PieceResult savePieceAside(const kit::Picture& picture, const kit::Box& box, float quality, kit::Format format,
                           const std::string& beside, kit::AsideFile& aside) noexcept;

}  // namespace qelvar
