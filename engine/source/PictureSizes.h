// What a picture on disk is, without holding it: its size, whether it has an
// alpha plane, its format. One probe serves the run's start checks, the
// window's list and chapters measured before they are joined.
#pragma once

#include "engine/kit/Error.h"
#include "engine/kit/Picture.h"
#include "engine/plan/ShrinkRule.h"

#include <optional>
#include <string>

namespace qelvar {

struct PictureFacts {
    PictureSize size;  // upright
    bool withAlpha = false;
    kit::Format format = kit::Format::Unknown;
    // Its decoder's fourth byte may be padding, known only once every row is in.
    bool alphaMayBePadding = false;
};

enum class ProbeDepth {
    // As far as the picture's layout: a decoder that hands out rows stops
    // there; one that cannot decodes the picture whole, within the cap.
    Layout,
    // Every row decoded and let go, shrunk to a pixel where the format
    // decodes whole: a file damaged anywhere is found out, a picture of any
    // size that streams costs a few rows of memory.
    EveryRow,
};

// The facts, or nullopt with the reason in `error` when given.
std::optional<PictureFacts> ProbePicture(const std::string& path, ProbeDepth depth, kit::Error* error = nullptr);

// The picture's upright size, every row read; nullopt when no decoder takes it whole.
std::optional<PictureSize> ReadPictureSize(const std::string& path);

// Whether a decoder takes the file as a picture of its format, one too
// damaged to decode included (the run then says what is wrong with it);
// a file that cannot be read or that no decoder recognises is not one.
bool IsPictureFile(const std::string& path);

}  // namespace qelvar
