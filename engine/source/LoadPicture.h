// A picture of the run loaded as the run cuts it: decoded, shrunk, and
// widened to 24 bits where memory allows.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/run/Failure.h"
#include "engine/kit/JpegCoefficients.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"
#include "engine/plan/ShrinkRule.h"

#include <cstddef>
#include <memory>
#include <string>

namespace qelvar {

// Shared read-only by the pieces being encoded at the same time. Null when
// it failed, with the reason. A JPEG that a lossless run cuts comes as its
// coefficients, with pixels only where smart cuts look for quiet lines.
struct LoadedPicture {
    std::shared_ptr<const kit::Picture> picture;
    std::shared_ptr<const kit::JpegCoefficients> coefficients;
    kit::Format format = kit::Format::Unknown;  // the source's
    std::size_t bytes = 0;                      // its pixels as decoded or as kept, whichever is larger
    Failure error;
    bool streamed = false;  // its rows went to the stream instead: no picture, no error
    std::string note;       // said of a picture that loaded, not as the run wanted it
    PictureSize source{};   // upright, before the shrink; 0 × 0 when not shrunk

    bool loaded() const { return picture || coefficients; }
    std::uint32_t width() const { return coefficients ? coefficients->grid().width : picture->width(); }
    std::uint32_t height() const { return coefficients ? coefficients->grid().height : picture->height(); }
};

// The picture at `path` (empty: its row is gone); never throws. A stream,
// when given, is offered the rows (kit::RowStream).
LoadedPicture loadPicture(const std::string& path, const CutJob& job, kit::RowStream* stream = nullptr) noexcept;

}  // namespace qelvar
