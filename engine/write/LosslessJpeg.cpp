/*
 * Decides whether a run cuts its JPEG sources losslessly, reads a source's DCT coefficients
 * without decoding pixels, and writes one piece from those coefficients. ReadLosslessSource's
 * result tells the caller whether to take the lossless path or to re-encode, with a note when it
 * re-encodes.
 */
#include "engine/write/LosslessJpeg.h"

#include "engine/kit/Files.h"
#include "engine/kit/Io.h"

#include <vector>

namespace qelvar {

bool CutsLosslessly(const CutJob& job) {
    // Any shrink rules this out, since a shrink needs pixels; Same qualifies because each source's
    // own format may be JPEG.
    return job.lossless && !job.shrinkEnabled && (job.format == OutputFormat::Jpg || job.format == OutputFormat::Same);
}

std::string ReencodedNote(const std::string& why) { return "re-encoded, not cut losslessly: " + why; }

LosslessSource ReadLosslessSource(const std::string& path) noexcept {
    LosslessSource source;
    try {
        kit::InputFile file;
        kit::Error error;
        // A file that cannot be opened is left to the decode to report.
        if (!file.open(path, error)) return source;
        auto coefficients = std::make_shared<kit::JpegCoefficients>();
        // A NotThisFormat error leaves both fields empty, so a non-JPEG is re-encoded silently;
        // any other failure gets a note, and an Unsupported one gives its detail.
        if (coefficients->read(file, error))
            source.coefficients = std::move(coefficients);
        else if (error.code != kit::ErrorCode::NotThisFormat)
            source.note = ReencodedNote(error.code == kit::ErrorCode::Unsupported ? error.detail : error.text());
    } catch (...) {
        // Every exception thrown here is reported as running out of memory.
        source.note = ReencodedNote("out of memory");
    }
    return source;
}

bool EncodeLosslessPiece(const kit::JpegCoefficients& source, const kit::Box& box, const PieceOptions& options,
                         std::vector<std::uint8_t>& bytes, kit::Error& error) {
    kit::PictureView metadata;
    // GPS is filtered only when metadata is kept; otherwise no view reaches writePiece.
    const kit::PieceMetadata kept =
        options.keepMetadata ? kit::PieceMetadata::of(source.exif().data(), source.exif().size(), source.xmp().data(),
                                                      source.xmp().size(), options.keepGps)
                             : kit::PieceMetadata{};
    kept.attach(metadata);
    return source.writePiece(box, bytes, error, options.keepMetadata ? &metadata : nullptr);
}

}  // namespace qelvar
