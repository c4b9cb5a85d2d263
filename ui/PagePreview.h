// The pieces of a picture's pages over the preview: a split spread's halves
// meet on its middle line, and what a trim leaves out lies outside every
// piece, so the preview draws it hatched.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/kit/Picture.h"

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace qelvar::ui {

// In the pixels of the picture of `size` as listed; `content` is the part
// inside its border (ScanTrimContent), none for a picture all border or
// one not trimmed.
QList<QRect> PagePieces(const CutJob& job, QSize size, const std::optional<kit::Box>& content);

}  // namespace qelvar::ui
