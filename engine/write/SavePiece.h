// One piece encoded into a temporary file beside its destination, to be put
// in place once its picture is complete: the piece writer's encoders, for
// pixels and for a JPEG's coefficients alike.
#pragma once

#include "engine/kit/Files.h"
#include "engine/kit/JpegCoefficients.h"
#include "engine/kit/Picture.h"
#include "engine/run/Failure.h"

#include <memory>
#include <optional>
#include <string>

namespace qelvar {

// What became of one piece: the error is empty when it was saved.
struct PieceResult {
    bool saved = false;
    Failure error;
};

// What a run asks of its pieces. The colour profile and resolution always go
// into them; EXIF and XMP only when kept, and then without what the piece
// contradicts (orientation, thumbnail) and without the position unless that
// is kept too.
struct PieceOptions {
    kit::Format format = kit::Format::Jpg;
    std::optional<float> quality;  // the job's, when its format takes one; else each picture's own
    bool keepMetadata = false;
    bool keepGps = false;
    bool reduceGifColours = false;  // GIF pieces of more than 256 colours as one frame of 256
};

// What a piece is made from: a box of pixels (of a picture held whole, shared
// by its pieces, or of the band of a streamed picture the piece was gathered
// in), or a box of a JPEG's coefficients, written without decoding a pixel.
struct PieceInput {
    std::shared_ptr<const kit::Picture> pixels;
    std::shared_ptr<const kit::JpegCoefficients> coefficients;
    kit::Box box;  // clamped to the picture, not empty
};

// Encodes the piece and writes it to a new temporary file in the folder of
// `beside`; never throws. Threads may share the input.
PieceResult savePieceToTemporaryFile(const PieceInput& input, const PieceOptions& options, const std::string& beside,
                                     kit::TemporaryFile& aside) noexcept;

}  // namespace qelvar
