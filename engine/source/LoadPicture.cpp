#include "engine/source/LoadPicture.h"
#include "engine/source/ChapterArchive.h"

#include "engine/write/LosslessJpeg.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Io.h"

#include <algorithm>
#include <utility>

namespace qelvar {

namespace {

std::size_t pixelBytes(const kit::Picture& picture) {
    const std::size_t area = std::size_t(picture.width()) * picture.height();
    return picture.stride() * picture.height() + (picture.hasAlpha() ? area : 0);
}

// A JPEG cut losslessly needs no pixels, so it is never streamed and no
// picture is too large for it; smart cuts alone look at its pixels, which
// are then held whole. Answers whether the coefficients are all the cut
// needs; otherwise the pixels are to be decoded too (or instead, with a note).
bool readLossless(const std::string& path, const CutJob& job, kit::ShrinkRequest& request, LoadedPicture& loaded,
                  std::string& note) {
    LosslessSource source = ReadLosslessSource(path);
    note = std::move(source.note);
    if (!source.coefficients) return false;
    const kit::JpegGrid& grid = source.coefficients->grid();
    loaded.format = kit::Format::Jpg;
    loaded.bytes = std::size_t(grid.width) * grid.height * 3;
    // Smart cuts and a trim look at the pixels.
    if (!job.smartCuts && !job.trim) {
        loaded.coefficients = std::move(source.coefficients);
        return true;
    }
    if (kit::Picture::fitsMemoryCap(grid.width, grid.height, 24)) {
        loaded.coefficients = std::move(source.coefficients);
        request.stream = nullptr;
    } else {
        loaded.bytes = 0;
        note = ReencodedNote(job.smartCuts ? "its smart cuts look at its pixels, too many to hold whole"
                                           : "its trim looks at its pixels, too many to hold whole");
    }
    return false;
}

// Palette pictures are widened once here, so that every strip is a view the
// encoder takes as it is; one too large to widen whole (or when memory is
// short) keeps its palette and has each strip widened on its own.
void widenForPieces(std::shared_ptr<kit::Picture> picture, LoadedPicture& loaded) {
    const std::size_t decodedBytes = pixelBytes(*picture);
    if (picture->bpp() != 24 && kit::Picture::fitsMemoryCap(picture->width(), picture->height(), 24))
        picture->increaseBpp(24);
    loaded.bytes += std::max(decodedBytes, pixelBytes(*picture));
    loaded.picture = std::move(picture);
}

}  // namespace

LoadedPicture loadPicture(const std::string& path, const CutJob& job, kit::RowStream* stream) noexcept {
    LoadedPicture loaded;
    try {
        if (path.empty()) {
            loaded.error.reason = "The picture is no longer in the list";
            return loaded;
        }
        // Destroyed explicitly, so that its pixel buffer goes back to the kit
        // for the next picture's decode.
        std::shared_ptr<kit::Picture> picture(new kit::Picture, [](kit::Picture* p) {
            p->destroy();
            delete p;
        });
        // A shrunk picture is shrunk as it is decoded where the format allows,
        // so the full-size one is never held.
        PictureSize source{};
        const kit::ShrinkTo shrinkTo = [&job, &source](std::uint32_t width, std::uint32_t height) {
            source = {width, height};
            const PictureSize size = ShrunkSize(job, width, height);
            return kit::ShrinkSize{size.width, size.height};
        };
        kit::ShrinkRequest request{job.shrinkEnabled ? shrinkTo : kit::ShrinkTo(), false, stream, false};
        std::string note;
        if (CutsLosslessly(job) && readLossless(path, job, request, loaded, note)) return loaded;
        if (!kit::load(*picture, path, request)) {
            loaded = LoadedPicture{};
            loaded.error = Failure::of(picture->error());
            // A chapter that stands as itself in the list could not be read as one.
            if (IsArchiveName(path))
                if (std::string why = ChapterFailure(path); !why.empty()) loaded.error.reason = std::move(why);
            return loaded;
        }
        loaded.note = note.empty() ? picture->decoderNote() : std::move(note);
        if (!loaded.coefficients) loaded.format = request.format;
        loaded.streamed = request.streamed;
        loaded.source = source;
        if (!loaded.streamed) widenForPieces(std::move(picture), loaded);
    } catch (...) {
        loaded = LoadedPicture{};
        loaded.error = Failure::of(std::current_exception());
    }
    return loaded;
}

}  // namespace qelvar
