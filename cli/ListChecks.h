// The start checks that depend on the pictures themselves, not only on the
// settings: made before anything is written, so a refusal leaves no trace.
#pragma once

#include "engine/job/CutJob.h"

#include <optional>
#include <string>
#include <vector>

namespace qelvar::cli {

// The refusal's text, or nullopt when the pictures suit the job. A picture
// that cannot be read passes here; the run reports it as it reports any.
// `folders`: each picture's batch, whose pictures a joined run reads as one.
// With hand lines (`handLines`: the job's or the pictures' own) an overlap
// is checked picture by picture as each is cut.
std::optional<std::string> CheckPictures(const CutJob& job, const std::vector<std::string>& pictures,
                                         const std::vector<std::string>& folders, bool handLines = false);

}  // namespace qelvar::cli
