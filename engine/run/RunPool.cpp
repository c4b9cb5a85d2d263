// The pool a run encodes and decodes on, and the allocator habits that keep
// its memory what the run's budget says.
#include "engine/run/RunBudget.h"
#include "engine/run/TaskPool.h"

#include <algorithm>
#include <thread>

#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qelvar {

namespace {

// Under a limit on address space (ulimit -v), every thread that allocates
// gets a malloc arena of its own, each reserving 64 MiB of address space for
// good: with two helper threads a picture that fits a one-thread run no
// longer fits even when tried again alone. A process so limited keeps to one
// arena; without a limit, reserved space costs nothing and threads keep
// their own arenas, which spares them waiting on each other.
void oneArenaUnderAddressLimit() {
#ifdef __GLIBC__
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
#endif
}

// A piece's buffers (its rows filtered, its encoded bytes) are a few
// megabytes each, freed as the piece is written and asked for again by the
// next one. glibc hands such blocks back to the system as soon as the top of
// the heap is free, so every piece faulted in and zeroed fresh pages: a
// quarter of the CPU time of a long strip cut into PNG bands. Freed memory is
// now kept for reuse up to a bound; blocks as large as a whole picture still
// come from and go back to the system (the kit keeps the pixel buffers worth
// keeping itself). The peak barely moves: the memory is held, not added.
void keepFreedPieceMemory() {
#ifdef __GLIBC__
    static const bool once = [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
        return true;
    }();
    (void)once;
#endif
}

}  // namespace

int PiecesInFlight(unsigned threads, std::size_t bytesPerPiece, std::size_t budget) {
    const std::size_t byBudget = budget / std::max<std::size_t>(bytesPerPiece, 1);
    return int(std::clamp<std::size_t>(byBudget, 1, std::size_t(std::max(threads, 1u)) * 2));
}

unsigned RunThreads(unsigned requested) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return requested == 0 ? cores : std::min(requested, cores);
}

std::unique_ptr<TaskPool> makeRunPool(unsigned threads) {
    keepFreedPieceMemory();
    if (threads < 2) return nullptr;
    oneArenaUnderAddressLimit();
    try {
        return std::make_unique<TaskPool>(threads);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace qelvar
