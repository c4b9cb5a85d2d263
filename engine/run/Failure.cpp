/*
 * Turns a kit error or a thrown exception into a Failure: the reason in words, and whether memory
 * was refused.
 */
#include "engine/run/Failure.h"

#include <new>

namespace qelvar {

namespace {

bool isBadAlloc(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string exceptionText(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return kit::errorCodeText(kit::ErrorCode::OutOfMemory);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

Failure Failure::of(const kit::Error& error) { return {error.text(), error.code == kit::ErrorCode::OutOfMemory}; }

// Rethrows twice, once for the text and once for the flag, so a bad_alloc gives both the
// out-of-memory text and true.
Failure Failure::of(std::exception_ptr thrown) { return {exceptionText(thrown), isBadAlloc(thrown)}; }

}  // namespace qelvar
