/*
 * Probes a file with one kit::load that carries a shrink callback and a ProbeRows stream. The
 * callback records the upright size. ProbeRows records the layout and, for EveryRow, counts rows
 * while letting each one go. After the load, a short stream or a missing size becomes an error.
 * Alpha comes from the layout when a stream took it, otherwise from the held picture.
 */
#include "engine/source/PictureSizes.h"

#include "engine/kit/Io.h"

namespace qelvar {

namespace {

// Learns the layout a decode offers, then takes its rows and lets them go,
// or takes none.
class ProbeRows final : public kit::RowStream {
public:
    explicit ProbeRows(bool everyRow) : m_everyRow(everyRow) {}
    std::optional<Layout> layout;
    std::uint32_t rows = 0;

    Answer begin(const Layout& l) override {
        layout = l;
        // Stop ends a Layout probe as soon as the layout is known, before any row is decoded.
        return m_everyRow ? Answer::Stream : Answer::Stop;
    }
    bool row(std::uint32_t, const kit::PictureView&) override {
        ++rows;
        return true;
    }

private:
    const bool m_everyRow;
};

}  // namespace

std::optional<PictureFacts> ProbePicture(const std::string& path, ProbeDepth depth, kit::Error* error) {
    kit::Error ignored;
    kit::Error& why = error ? *error : ignored;
    try {
        const bool everyRow = depth == ProbeDepth::EveryRow;
        ProbeRows rows(everyRow);
        std::optional<PictureSize> size;
        kit::ShrinkRequest request{[&size, everyRow](std::uint32_t width, std::uint32_t height) {
                                       size = PictureSize{width, height};
                                       // For EveryRow, a decoder that cannot stream still decodes
                                       // every row, but shrunk to 1 × 1, so memory stays small.
                                       // For Layout the picture keeps its own size.
                                       return everyRow ? kit::ShrinkSize{1, 1} : kit::ShrinkSize{width, height};
                                   },
                                   false, &rows, false};
        kit::Picture picture;
        if (!kit::load(picture, path, request)) {
            why = picture.error();
            return std::nullopt;
        }
        // The load can succeed while the stream ended early. For example, 500 rows of a 1200-row
        // layout counts as truncated.
        if (everyRow && request.streamed && (!rows.layout || rows.rows != rows.layout->height)) {
            why.set(kit::ErrorCode::Truncated, "Not enough image data");
            return std::nullopt;
        }
        if (!size) {
            why.set(kit::ErrorCode::Corrupt, "the picture has no pixels");
            return std::nullopt;
        }
        PictureFacts facts{*size, rows.layout ? rows.layout->withAlpha : picture.hasAlpha(), request.format};
        facts.alphaMayBePadding = rows.layout && rows.layout->withAlpha && rows.layout->alphaZeroIsPadding;
        return facts;
    } catch (...) {
        why.set(kit::ErrorCode::OutOfMemory, "Out of memory");
        return std::nullopt;
    }
}

std::optional<PictureSize> ReadPictureSize(const std::string& path) {
    const auto facts = ProbePicture(path, ProbeDepth::EveryRow);
    return facts ? std::optional(facts->size) : std::nullopt;
}

bool IsPictureFile(const std::string& path) {
    kit::Error error;
    if (ProbePicture(path, ProbeDepth::EveryRow, &error)) return true;
    // A recognised but damaged file still counts as a picture. Only an unreadable file or one that
    // no decoder recognises does not.
    return error.code != kit::ErrorCode::NotThisFormat && error.code != kit::ErrorCode::CannotRead;
}

}  // namespace qelvar
