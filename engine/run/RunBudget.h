// The memory a run allows itself, in one place: where pictures stop being
// held whole, how many pieces are encoded at once, how far ahead pictures
// are decoded. A run's memory is this budget, not a multiple of its pictures.
#pragma once

#include "engine/kit/Picture.h"

#include <cstddef>
#include <cstdint>

namespace qelvar {

struct RunBudget {
    // Pictures larger than this (pixels at 24 bits, alpha included) that
    // their decoder can hand out in rows are never held whole: they are cut
    // as their rows come. Smaller ones are held whole, which is as fast or
    // faster (a PNG is inflated in one call), and their pieces are those the
    // stream would give, byte for byte. 0 streams every picture that can.
    std::uint64_t holdWholeBytes = std::uint64_t(32) << 20;
    // The pieces of a picture held whole being encoded at once: at most two
    // per thread, and only while their strips (widened to 24 bits) and
    // their encoded bytes stay within this; always at least one.
    std::size_t heldPiecesBytes = std::size_t(kit::kMaxPixelBytes);
    // The same for a streamed picture, whose pieces hold the bands they were
    // gathered in; the band being filled counts too.
    std::size_t streamedPiecesBytes = std::size_t(20) << 20;
    // A streamed piece larger than this is encoded as its rows come where its
    // format's encoder takes rows, so that it is never held.
    std::size_t encodeAsTheyComeBytes = std::size_t(5) << 20;
    // Pictures held at once while later ones are decoded ahead.
    std::size_t loadAheadBytes = 2 * std::size_t(kit::kMaxPixelBytes);
    // Whether a picture of this size is held whole rather than streamed.
    bool holdsWhole(std::uint32_t width, std::uint32_t height, bool withAlpha) const {
        return std::uint64_t(width) * height * (withAlpha ? 4 : 3) <= holdWholeBytes;
    }
};

// How many pieces of bytesPerPiece each may be in flight within `budget`.
int PiecesInFlight(unsigned threads, std::size_t bytesPerPiece, std::size_t budget = RunBudget{}.heldPiecesBytes);

// The threads a run uses: `requested`, or every core for 0, and never more
// than the machine has cores, as more only adds memory.
unsigned RunThreads(unsigned requested);

}  // namespace qelvar
