#include "engine/write/LosslessJpeg.h"

#include "engine/kit/Files.h"
#include "engine/kit/codecs/Exif.h"

#include <vector>

namespace qelvar {

bool CutsLosslessly(const CutJob& job) {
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
        if (coefficients->read(file, error))
            source.coefficients = std::move(coefficients);
        else if (error.code != kit::ErrorCode::NotThisFormat)
            source.note = ReencodedNote(error.code == kit::ErrorCode::Unsupported ? error.detail : error.text());
    } catch (...) {
        source.note = ReencodedNote("out of memory");
    }
    return source;
}

PieceResult SaveLosslessPiece(const kit::JpegCoefficients& source, const kit::Box& box, const std::string& path,
                              PieceOptions options) noexcept {
    PieceResult result;
    try {
        std::vector<std::uint8_t> bytes, exif;
        std::string xmp;
        kit::PictureView metadata;
        if (options.keepMetadata) {
            exif = kit::exifForPieces(source.exif().data(), source.exif().size(), options.keepGps);
            if (!source.xmp().empty())
                xmp = kit::xmpForPieces(std::string(source.xmp().begin(), source.xmp().end()), options.keepGps);
            metadata.exif = exif.empty() ? nullptr : exif.data();
            metadata.exifSize = exif.size();
            metadata.xmp = xmp.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(xmp.data());
            metadata.xmpSize = xmp.size();
        }
        kit::Error error;
        result.saved = source.writePiece(box, bytes, error, options.keepMetadata ? &metadata : nullptr) &&
                       kit::writeFileAtomically(path, bytes, error, options.replace);
        if (error.code == kit::ErrorCode::NameTaken) return SkippedPiece(path);
        if (!result.saved) result.error = Failure::of(error);
    } catch (...) {
        result.saved = false;
        result.error = Failure::of(std::current_exception());
    }
    return result;
}

}  // namespace qelvar
