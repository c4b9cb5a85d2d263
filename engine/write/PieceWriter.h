// The one place a piece becomes a file. Whatever way a picture is cut (held
// whole or streamed, a page or a chapter, pixels or a JPEG's coefficients),
// its pieces come here: named, asked about (keep-name), checked against taken
// names and the run's own pictures before anything is encoded, encoded on
// the pool a window at a time within the run's budget, retried alone when
// memory ran short beside others, written to temporary files, and put in
// place and reported in order once the picture is complete, so that a
// picture that fails halfway leaves nothing behind. A stop keeps the pieces
// already given.
//
// Threads: every call comes from the run's thread; only the encoding runs on
// the pool.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/kit/Files.h"
#include "engine/plan/PieceNames.h"
#include "engine/run/RunBudget.h"
#include "engine/run/RunTally.h"
#include "engine/write/SavePiece.h"
#include "engine/write/SourceFiles.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qelvar {

class TaskPool;

// The picture whose pieces are being written.
struct PictureTarget {
    int row = 0;              // its row of the list, as its lines name it
    std::string path;         // its source, as its failure lines name it
    std::int64_t number = 0;  // as its pieces are named
    NameWidths widths;        // its batch's
    std::string folder;       // where its pieces go
    OutputFormat format = OutputFormat::Jpg;
    PieceOptions options;
};

class PieceWriter {
public:
    // `stop` is the run's: a stop seen while pieces are put in place makes
    // the run a stopped one, though the pieces given are all put in place.
    PieceWriter(const CutJob& job, RunTally& tally, TaskPool* pool, unsigned threads, const RunBudget& budget,
                const SourceFiles& sources, const std::atomic<bool>& stop);
    ~PieceWriter() { forget(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void begin(PictureTarget target);
    // The picture's pages are cut one after another, each by a cut of its
    // own that counts its pieces from 0: from here on its piece k is the
    // picture's piece first + k, and the pages after it are expected to give
    // `piecesAfter` more, so names widen for the picture's whole count.
    void startPage(int first, std::int64_t piecesAfter) {
        m_pageFirst = first;
        m_piecesAfter = piecesAfter;
    }
    // How many pieces the picture gives, once the cut knows: from lowest to
    // highest when it knows only that much. Names widen for the count.
    void setPieceCount(std::int64_t lowest, std::int64_t highest);
    void setPieceCount(std::int64_t count) { setPieceCount(count, count); }

    // The picture is held whole and can no longer fail: each piece is put in
    // place as soon as it and those before it are written.
    void placeAsWritten() {
        m_whole = true;
        putInPlace(false);
    }

    // Whether piece `piece` is to be made. A name that is taken and left
    // alone, or that would replace a picture of the run, settles the piece
    // here, before anything of it is encoded.
    bool admit(int piece);
    // Whether piece `piece` is still to be made: neither given nor settled.
    bool waiting(int piece) const {
        const auto slot = m_slots.find(m_pageFirst + piece);
        return slot == m_slots.end() || slot->second.state == Slot::State::Open;
    }
    // A piece that cannot be made, and why.
    void refuse(int piece, const std::string& why);
    // An admitted piece's pixels or coefficients, holding `bytesHeld` of
    // memory until it is written.
    void write(int piece, PieceInput input, std::size_t bytesHeld);
    // Kept metadata that the pieces' format cannot carry is said to be left
    // out, once a picture.
    void sayWhatMetadataIsLeftOut(const kit::Picture& pixels);
    // An admitted piece encoded as its rows came: a part of its file at a time
    // (written at `offset`), `complete` with the last part, or why it failed.
    void writeEncoded(int piece, const std::vector<std::uint8_t>& bytes, std::uint64_t offset, const kit::Error& error,
                      bool complete);

    // Drops every piece of the picture not yet put in place: it failed, or
    // must be cut once more.
    void forget();
    // Drops the pieces of the page being cut, which must be cut once more;
    // the pages before it keep theirs.
    void forgetPage();
    // Puts the pieces in place and reports them, in order; pieces never
    // given (the cut stopped) are left out.
    void finish();
    // Pieces of the picture reported so far.
    int reported() const { return m_reported; }
    // A stop came while the picture's pieces were put in place.
    bool stopSeen() const { return m_stopSeen; }

private:
    struct Encoded {
        PieceResult result;
        kit::TemporaryFile file;
    };
    struct Slot {
        enum class State { Open, Refused, Skipped, Pending, Done } state = State::Open;
        std::string reason;             // Refused
        std::string outputPath;         // once named
        PieceInput input;               // Pending: kept to try again alone
        std::future<Encoded> encoding;  // Pending
        Encoded encoded;                // Done, or being written as encoded
        bool writtenByParts = false;
    };

    std::optional<std::string> nameOf(int piece) const;
    bool settleName(int piece, Slot& slot, const std::string& name);
    std::future<Encoded> encode(const PieceInput& input, bool onPool);
    void settleFront();
    void putInPlace(bool all);
    void report(int piece, Slot& slot);
    std::string reason(int piece, const std::string& outputPath, const std::string& why) const;

    const CutJob& m_job;
    RunTally& m_tally;
    TaskPool* const m_pool;
    const unsigned m_threads;
    const RunBudget m_budget;
    const SourceFiles& m_sources;
    const std::atomic<bool>& m_stop;

    PictureTarget m_target;
    bool m_whole = false;
    std::string m_beside;                      // a path in the pieces' folder, for their temporary files
    std::optional<std::size_t> m_pieceDigits;  // once the count settles them
    std::map<int, Slot> m_slots;
    int m_pageFirst = 0;  // the page's piece 0 among the picture's
    std::int64_t m_piecesAfter = 0;
    std::deque<int> m_inFlight;     // pieces being encoded, oldest first
    bool m_sideBySide = false;      // pieces were encoded beside others
    bool m_metadataLooked = false;  // whether the picture's metadata was seen to fit its pieces
    bool m_alone = false;           // memory ran short: one piece at a time from now on
    int m_nextToPlace = 0;
    int m_reported = 0;
    bool m_stopSeen = false;
};

}  // namespace qelvar
