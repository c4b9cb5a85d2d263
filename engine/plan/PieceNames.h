// The names of the files a run writes: numbered pieces, or the source's own
// name with the format's extension.
#pragma once

#include "engine/job/CutJob.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelvar {

// Leading zeros up to `width`, or only the last `width` digits.
std::string FitDigits(const std::string& digits, std::size_t width);

// prefix + picture digits + piece digits, without separators or extension.
std::string BuildPieceName(const std::string& prefix, const std::string& pictureDigits, const std::string& pieceDigits);

// The folder, the platform's separator, the file name.
std::string OutputPath(const std::string& destFolder, const std::string& fileName);

// The name a keep-name run writes: the file name part of the source's path
// (after its last separator) with the extension of the format written, so
// that the name says what the file holds. A name whose extension already
// means that format, in any case and spelling (photo.JPEG in a JPG run), is
// kept exactly. Separators and dots are ASCII bytes, which never occur inside
// a UTF-8 character, so splitting on them cannot cut a character in two.
std::string KeepNameFileName(const std::string& path, OutputFormat format);

// The source's file name without its extension: what a keep-name run calls
// a picture's pyramid (a folder, or a descriptor with an extension of its own).
std::string KeepNameStem(const std::string& path);

// Field widths of the numbered names for one run. An ordinary run uses 5
// picture digits and 2 piece digits; a run whose numbers would not fit widens
// the field to the digits of its highest number, so no two names collide.
struct NameWidths {
    std::size_t picture = 5;
    std::size_t piece = 2;
};
NameWidths NameWidthsFor(std::int64_t pictureCount, std::int64_t pieceCount);

// The file name of piece `piece` of picture `picture` (both counted from 0),
// written in `format` (the job's, unless it writes each source's own).
std::string PieceFileName(const CutJob& job, const NameWidths& widths, std::int64_t picture, std::int64_t piece,
                          const std::string& sourcePath, OutputFormat format);
inline std::string PieceFileName(const CutJob& job, const NameWidths& widths, std::int64_t picture, std::int64_t piece,
                                 const std::string& sourcePath) {
    return PieceFileName(job, widths, picture, piece, sourcePath, job.format);
}

// The archive's extension, with its dot; empty for no archive.
const char* ArchiveExtension(ArchiveKind kind);

// The archive of a batch: named after its folder (out/ch1.cbz for ch1), or
// for the destination's own batch after the prefix, else after the first
// picture's file name without its extension.
std::string ArchivePath(const CutJob& job, const std::string& batchFolder, const std::string& firstPicturePath);

}  // namespace qelvar
