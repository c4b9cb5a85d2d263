// The size of a picture on disk, for the checks a run makes before it
// starts and for laying out pictures read as one.
#pragma once

#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Picture.h"

#include <optional>
#include <string>

namespace qelvar {

// The picture's upright size; nullopt when no decoder takes the file. The
// kit has no header-only reading, so the picture is decoded, shrunk to a
// pixel as it goes where the format allows: it costs a decode, never the
// picture's memory.
std::optional<PictureSize> ReadPictureSize(const std::string& path);

// Whether a decoder takes the file as a picture of its format, one too
// damaged to decode included (the run then says what is wrong with it);
// a file that cannot be read or that no decoder recognises is not one.
// Costs a decode as ReadPictureSize does, foreign data only a glance.
bool IsPictureFile(const std::string& path);

// The picture's upright size and the format it is read in, from no more of
// it than the decoder needs to know them: the header for formats read in
// order, the whole decode for the rest. nullopt when no decoder takes it.
struct PictureHeader {
    PictureSize size;
    kit::Format format;
};
std::optional<PictureHeader> ReadPictureHeader(const std::string& path);

}  // namespace qelvar
