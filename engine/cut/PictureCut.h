// What the run asks of whatever cuts a picture: the picture held whole, or
// its rows pass after pass until it needs no more. The cutter is one; the
// page cutter (PageCutter.h) cuts a picture's pages, each with a cutter.
#pragma once

#include "engine/kit/JpegCoefficients.h"
#include "engine/kit/Picture.h"
#include "engine/kit/rows/RowSink.h"
#include "engine/plan/ShrinkRule.h"

#include <memory>
#include <string>

namespace qelvar {

class PictureCut : public kit::RowStream {
public:
    // A picture held whole: its pixels, or a lossless cut's coefficients
    // (with pixels only where the cut looks at them); `source` its size
    // before the shrink (0 × 0: its own).
    virtual void cutWhole(std::shared_ptr<const kit::Picture> picture,
                          std::shared_ptr<const kit::JpegCoefficients> coefficients = nullptr,
                          PictureSize source = {}) = 0;
    // Once a pass of rows has ended well: true when the picture must be
    // decoded once more and its rows given again.
    virtual bool needsAnotherPass() = 0;
    // Every row came, or the whole picture was cut.
    virtual bool complete() const = 0;
    // The cut ended early because the run stops.
    virtual bool stopped() const = 0;
    // Why the rows could not be taken; empty if they could.
    virtual const std::string& failure() const = 0;
};

}  // namespace qelvar
