// Whether a picture's pieces fit their output format: WebP holds at most
// 16,383 pixels a side, JPEG 65,500 (what libjpeg takes), GIF 65,535, AVIF
// and JPEG XL what their encoders take. A piece too large is refused before
// anything is encoded, with the setting that would make it fit.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/PieceLayout.h"
#include "engine/kit/Picture.h"

#include <optional>
#include <string>
#include <vector>

namespace qelvar {

// The window's box, and the command line's first line, above the reason.
inline constexpr const char* kPieceTooLargeForFormat =
    QT_TRANSLATE_NOOP("qelvar::Engine", "切出的图片块超过了输出格式能容纳的尺寸!");

// Why these pieces of a picture of width × height (as cut, after any
// shrink) cannot be written in `format`: the largest piece's size, the
// format's limit, and the setting that fits. nullopt when they all fit.
std::optional<std::string> PiecesOverFormatLimit(const CutJob& job, kit::Format format, std::uint32_t width,
                                                 std::uint32_t height, const std::vector<CropRect>& rects);

// The same for a picture as listed (its size before the shrink, the format
// it is read in), laid out as plain cuts lay it out. A JPEG cut losslessly
// is a JPEG piece first, whatever it is then stored as.
std::optional<std::string> PictureOverFormatLimit(const CutJob& job, kit::Format source, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace qelvar
