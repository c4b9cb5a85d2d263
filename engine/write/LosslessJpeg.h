// Lossless JPEG pieces: a JPEG source cut in the DCT domain, every piece
// keeping the source's tables, sampling and coding, its cuts on the
// source's block grid (PieceLayout's CutGrid).
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/PieceLayout.h"
#include "engine/write/SavePiece.h"
#include "engine/kit/JpegCoefficients.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelvar {

// Whether the run cuts its JPEG sources losslessly: asked for, writing JPEG
// pieces (or each source's own format), and without a shrink (which needs
// pixels). An overlap grows to whole grid steps (PieceRects). Every other
// picture is decoded and encoded as usual.
bool CutsLosslessly(const CutJob& job);

// A source read for a lossless cut: its coefficients, or null when it is no
// JPEG, and then `note` says why when it is a JPEG the run must re-encode.
// The file is read in blocks; its pixels are never decoded, so no picture
// is too large to hold whole here, only one whose coefficients are.
struct LosslessSource {
    std::shared_ptr<const kit::JpegCoefficients> coefficients;
    std::string note;
};
LosslessSource ReadLosslessSource(const std::string& path) noexcept;

// The note a picture gets when a lossless run re-encodes it.
std::string ReencodedNote(const std::string& why);

inline CutGrid GridOf(const kit::JpegGrid& grid) { return {grid.stepX, grid.stepY}; }

// The box of the source (on its grid, as PieceRects lays it) as a JPEG file.
// With options.keepMetadata, the source's EXIF and XMP go with it as they do
// with a re-encoded piece.
bool EncodeLosslessPiece(const kit::JpegCoefficients& source, const kit::Box& box, const PieceOptions& options,
                         std::vector<std::uint8_t>& bytes, kit::Error& error);

}  // namespace qelvar
