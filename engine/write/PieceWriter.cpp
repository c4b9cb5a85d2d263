#include "engine/write/PieceWriter.h"
#include "engine/kit/Archive.h"

#include "engine/kit/Io.h"

#include "engine/run/TaskPool.h"

#include <algorithm>
#include <utility>

namespace qelvar {

namespace {

template <typename T>
std::future<T> ready(T value) {
    std::promise<T> done;
    done.set_value(std::move(value));
    return done.get_future();
}

}  // namespace

PieceWriter::PieceWriter(const CutJob& job, RunTally& tally, TaskPool* pool, unsigned threads, const RunBudget& budget,
                         const SourceFiles& sources, const std::atomic<bool>& stop)
    : m_job(job), m_tally(tally), m_pool(pool), m_threads(threads), m_budget(budget), m_sources(sources), m_stop(stop) {
}

void PieceWriter::begin(PictureTarget target) {
    forget();
    m_target = std::move(target);
    m_beside = OutputPath(m_target.folder, "piece");
    m_pieceDigits.reset();
    m_pageFirst = 0;
    m_piecesAfter = 0;
    m_sideBySide = m_alone = m_whole = m_stopSeen = m_metadataLooked = false;
    m_reported = 0;
}

void PieceWriter::sayWhatMetadataIsLeftOut(const kit::Picture& pixels) {
    m_metadataLooked = true;
    const PieceOptions& options = m_target.options;
    if (!options.keepMetadata || options.format != kit::Format::Jpg) return;
    const std::string note = kit::jpegMetadataLeftOut(pixels.exif(), pixels.xmp(), options.keepGps);
    if (!note.empty()) m_tally.sink().noticeLine(m_target.path, note);
}

// Pieces of a set size vary in number from picture to picture; a picture's
// piece field widens only for its own count. While the count is known only
// within a range whose ends take different widths, names wait for it.
void PieceWriter::setPieceCount(std::int64_t lowest, std::int64_t highest) {
    lowest += m_pageFirst + m_piecesAfter;
    highest += m_pageFirst + m_piecesAfter;
    const std::size_t low = std::max(m_target.widths.piece, NameWidthsFor(1, std::max<std::int64_t>(lowest, 1)).piece);
    const std::size_t high =
        std::max(m_target.widths.piece, NameWidthsFor(1, std::max<std::int64_t>(highest, 1)).piece);
    if (low == high) m_pieceDigits = low;
}

std::optional<std::string> PieceWriter::nameOf(int piece) const {
    if (!m_pieceDigits) return std::nullopt;
    NameWidths widths = m_target.widths;
    widths.piece = *m_pieceDigits;
    return PieceFileName(m_job, widths, m_target.number, piece, m_target.path, m_target.format);
}

std::string PieceWriter::reason(int piece, const std::string& outputPath, const std::string& why) const {
    return "piece " + std::to_string(piece + 1) + (outputPath.empty() ? "" : " (" + outputPath + ")") + ": " + why;
}

// Keep-name runs ask before each piece is made; a name that would replace a
// picture of this run is refused, and a taken one left alone when asked.
bool PieceWriter::settleName(int piece, Slot& slot, const std::string& name) {
    // An archive's entry names come from outside: one that another system
    // reads as a path (a backslash) names no piece.
    if (m_job.naming == NamingMode::KeepName && name.find('\\') != std::string::npos &&
        kit::splitArchiveEntryPath(m_target.path)) {
        slot.state = Slot::State::Refused;
        slot.reason = reason(piece, "", "the archive entry's name holds a path separator");
        return false;
    }
    if (m_job.naming == NamingMode::KeepName) m_tally.sink().confirmKeepName(name);
    slot.outputPath = OutputPath(m_target.folder, name);
    if (m_sources.contains(slot.outputPath)) {
        slot.state = Slot::State::Refused;
        slot.reason = reason(piece, slot.outputPath, "it would replace a picture of this run");
        return false;
    }
    if (m_job.skipExisting && kit::fileIdentity(slot.outputPath)) {
        slot.state = Slot::State::Skipped;
        return false;
    }
    return true;
}

bool PieceWriter::admit(int piece) {
    piece += m_pageFirst;
    Slot& slot = m_slots[piece];
    if (slot.state != Slot::State::Open) return false;
    const auto name = nameOf(piece);
    if (!name || settleName(piece, slot, *name)) return true;
    if (m_whole) putInPlace(false);
    return false;
}

void PieceWriter::refuse(int piece, const std::string& why) {
    piece += m_pageFirst;
    Slot& slot = m_slots[piece];
    slot.state = Slot::State::Refused;
    slot.reason = reason(piece, "", why);
    if (m_whole) putInPlace(false);
}

std::future<PieceWriter::Encoded> PieceWriter::encode(const PieceInput& input, bool onPool) {
    // The task lets go of its pixels as soon as the piece is written, not
    // when its thread gets round to discarding it: the next decodes wait for
    // the memory.
    auto task = [input = PieceInput(input), options = m_target.options, beside = m_beside]() mutable {
        Encoded done;
        done.result = savePieceToTemporaryFile(input, options, beside, done.file);
        input = PieceInput{};
        return done;
    };
    return onPool ? m_pool->submit(std::move(task)) : ready(task());
}

void PieceWriter::write(int piece, PieceInput input, std::size_t bytesHeld) {
    piece += m_pageFirst;
    if (!m_metadataLooked && input.pixels) sayWhatMetadataIsLeftOut(*input.pixels);
    // 0: every piece is encoded on this thread, as in a run without a pool or
    // a keep-name run (whose box waits for the user before each piece).
    const bool useThreads = m_pool && m_job.naming != NamingMode::KeepName && !m_alone;
    const std::size_t budget = m_whole
                                   ? m_budget.heldPiecesBytes
                                   : m_budget.streamedPiecesBytes - std::min(bytesHeld, m_budget.streamedPiecesBytes);
    // A piece larger than the whole budget is encoded here, before anything
    // more is gathered, so that no two such pieces are ever held at once.
    const int window = useThreads && bytesHeld <= budget ? PiecesInFlight(m_threads, bytesHeld, budget) : 0;
    while (!m_inFlight.empty() && int(m_inFlight.size()) >= std::max(window, 1)) settleFront();
    m_sideBySide = m_sideBySide || window > 1;
    Slot& slot = m_slots[piece];
    slot.state = Slot::State::Pending;
    slot.encoding = encode(input, window > 0);
    slot.input = std::move(input);
    m_inFlight.push_back(piece);
    // Encoded here already: told at once, before the next piece is asked for.
    if (window == 0) settleFront();
}

// The oldest piece in flight, once written. Encoded beside other pieces, it
// may have run short of memory that it finds alone: once the pieces in
// flight are done, it is tried again here, and the rest of the picture goes
// one piece at a time.
void PieceWriter::settleFront() {
    const int piece = m_inFlight.front();
    m_inFlight.pop_front();
    Slot& slot = m_slots[piece];
    slot.encoded = slot.encoding.get();
    if (!slot.encoded.result.saved && slot.encoded.result.error.outOfMemory && m_sideBySide) {
        m_alone = true;
        for (const int other : m_inFlight) m_slots[other].encoding.wait();
        slot.encoded = encode(slot.input, false).get();
    }
    slot.input = PieceInput{};
    slot.state = Slot::State::Done;
    if (m_whole) putInPlace(false);
}

void PieceWriter::writeEncoded(int piece, const std::vector<std::uint8_t>& bytes, std::uint64_t offset,
                               const kit::Error& error, bool complete) {
    piece += m_pageFirst;
    Slot& slot = m_slots[piece];
    slot.writtenByParts = true;
    PieceResult& result = slot.encoded.result;
    // A piece fails with its first reason; the parts after it are dropped.
    const auto failed = [&] { return !result.error.reason.empty(); };
    if (error.failed() && !failed()) result.error = Failure::of(error);
    kit::Error writeError;
    if (!failed() && !kit::writeTemporaryFileAt(m_beside, bytes, offset, slot.encoded.file, writeError))
        result.error = Failure::of(writeError);
    if (!complete) return;
    result.saved = !failed();
    if (!result.saved) kit::removeTemporaryFile(slot.encoded.file);
    slot.state = Slot::State::Done;
}

// Each piece in order: its file put in place under its name, or its failure
// or skip told. Only as far as the pieces are done, unless `all`.
void PieceWriter::putInPlace(bool all) {
    for (auto it = m_slots.find(m_nextToPlace); it != m_slots.end() && it->first == m_nextToPlace;
         it = m_slots.find(++m_nextToPlace)) {
        Slot& slot = it->second;
        if (slot.state == Slot::State::Pending || (slot.state == Slot::State::Open && !all)) return;
        report(it->first, slot);
    }
}

void PieceWriter::report(int piece, Slot& slot) {
    if (slot.state == Slot::State::Open) return;  // never given: the cut stopped first
    // Pieces given before a stop are still put in place (the one in hand is
    // finished), but the run says it was stopped.
    m_stopSeen = m_stopSeen || m_stop;
    ++m_reported;
    if (slot.state == Slot::State::Done && slot.outputPath.empty()) {
        // Named only now that the count is known; the checks made before
        // encoding for every other piece are made here.
        const auto name = nameOf(piece);
        if (name && !settleName(piece, slot, *name)) kit::removeTemporaryFile(slot.encoded.file);
    }
    const std::string& path = m_target.path;
    kit::Error error;
    switch (slot.state) {
    case Slot::State::Refused: return m_tally.pieceFailed(m_target.row, path, slot.reason);
    case Slot::State::Skipped: return m_tally.pieceSkipped(slot.outputPath);
    default: break;
    }
    if (!slot.encoded.result.saved)
        m_tally.pieceFailed(m_target.row, path, reason(piece, slot.outputPath, slot.encoded.result.error.reason));
    // A name taken since it was looked at is left alone all the same.
    else if (kit::commitTemporaryFile(slot.encoded.file, slot.outputPath, error,
                                      m_job.skipExisting ? kit::Replace::Never : kit::Replace::Always))
        m_tally.pieceSaved(m_target.row, piece);
    else if (error.code == kit::ErrorCode::NameTaken)
        m_tally.pieceSkipped(slot.outputPath);
    else
        m_tally.pieceFailed(m_target.row, path, reason(piece, slot.outputPath, Failure::of(error).reason));
}

void PieceWriter::finish() {
    while (!m_inFlight.empty()) settleFront();
    // Pieces that were never given leave a gap only at the end of a stopped cut.
    const int last = m_slots.empty() ? -1 : m_slots.rbegin()->first;
    while (m_nextToPlace <= last) {
        auto it = m_slots.find(m_nextToPlace);
        if (it != m_slots.end()) report(it->first, it->second);
        ++m_nextToPlace;
    }
    m_slots.clear();
    m_nextToPlace = 0;
}

void PieceWriter::forgetPage() {
    if (m_pageFirst == 0) return forget();
    std::deque<int> before;
    for (const int piece : m_inFlight) {
        if (piece < m_pageFirst) {
            before.push_back(piece);
            continue;
        }
        Encoded done = m_slots[piece].encoding.get();
        kit::removeTemporaryFile(done.file);
    }
    m_inFlight = std::move(before);
    for (auto it = m_slots.lower_bound(m_pageFirst); it != m_slots.end(); it = m_slots.erase(it))
        kit::removeTemporaryFile(it->second.encoded.file);
    m_nextToPlace = std::min(m_nextToPlace, m_pageFirst);
}

void PieceWriter::forget() {
    for (const int piece : m_inFlight) {
        Encoded done = m_slots[piece].encoding.get();
        kit::removeTemporaryFile(done.file);
    }
    m_inFlight.clear();
    for (auto& [piece, slot] : m_slots) kit::removeTemporaryFile(slot.encoded.file);
    m_slots.clear();
    m_nextToPlace = 0;
}

}  // namespace qelvar
