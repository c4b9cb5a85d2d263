// What went wrong with a picture or a piece of a run, in the words its
// failure line gives.
#pragma once

#include "engine/kit/Error.h"

#include <exception>
#include <string>

namespace qelvar {

// The reason in words, and whether it was memory the system refused (not the
// kit's cap, which no retry can change).
struct Failure {
    std::string reason;
    bool outOfMemory = false;

    static Failure of(const kit::Error& error);
    static Failure of(std::exception_ptr thrown);
};

// Why something thrown ended a picture or a piece.
std::string exceptionText(std::exception_ptr thrown);

}  // namespace qelvar
