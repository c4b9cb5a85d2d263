#include "engine/plan/PieceNames.h"

#include <algorithm>
#include <filesystem>
#include <cctype>

namespace qelvar {

std::string FitDigits(const std::string& digits, std::size_t width) {
    if (digits.size() < width) return std::string(width - digits.size(), '0') + digits;
    return digits.substr(digits.size() - width);
}

std::string BuildPieceName(const std::string& prefix, const std::string& pictureDigits,
                           const std::string& pieceDigits) {
    return prefix + pictureDigits + pieceDigits;
}

std::string OutputPath(const std::string& destFolder, const std::string& fileName) {
    return destFolder + "/" + fileName;
}

std::string KeepNameFileName(const std::string& path, OutputFormat format) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot starts a hidden file's name, not an extension.
    const auto dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = name.substr(stem.size());
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    const OutputFormatInfo& info = formatInfo(format);
    // Dots start the list's entries only, so a match is always a whole entry.
    if (!extension.empty() && std::string(info.sameFormatExtensions).find(extension + " ") != std::string::npos)
        return name;
    return stem + info.extension;
}

std::string KeepNameStem(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

namespace {

std::size_t digitCount(std::int64_t n) {
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

NameWidths NameWidthsFor(std::int64_t pictureCount, std::int64_t pieceCount) {
    NameWidths widths;
    if (pictureCount > 0) widths.picture = std::max(widths.picture, digitCount(pictureCount - 1));
    if (pieceCount > 0) widths.piece = std::max(widths.piece, digitCount(pieceCount - 1));
    return widths;
}

std::string PieceFileName(const CutJob& job, const NameWidths& widths, std::int64_t picture, std::int64_t piece,
                          const std::string& sourcePath, OutputFormat format) {
    if (job.naming == NamingMode::KeepName) return KeepNameFileName(sourcePath, format);
    // A number longer than its field (rows added during a run) widens its own
    // name rather than losing digits, so it can never take an earlier name.
    return BuildPieceName(job.prefix, FitDigits(std::to_string(picture), std::max(widths.picture, digitCount(picture))),
                          FitDigits(std::to_string(piece), std::max(widths.piece, digitCount(piece)))) +
           formatInfo(format).extension;
}

const char* ArchiveExtension(ArchiveKind kind) {
    switch (kind) {
    case ArchiveKind::Cbz: return ".cbz";
    case ArchiveKind::Zip: return ".zip";
    case ArchiveKind::None: break;
    }
    return "";
}

std::string ArchivePath(const CutJob& job, const std::string& batchFolder, const std::string& firstPicturePath) {
    const char* extension = ArchiveExtension(job.archive);
    if (!batchFolder.empty()) return OutputPath(job.destFolder, batchFolder) + extension;
    std::string name = job.prefix;
    if (name.empty()) {
        name = std::filesystem::path(firstPicturePath).stem().string();
        // A hidden picture's name is all stem; a nameless one still needs a name.
        if (name.empty()) name = "pieces";
    }
    return OutputPath(job.destFolder, name) + extension;
}

}  // namespace qelvar
