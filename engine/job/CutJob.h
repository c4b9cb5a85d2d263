// The settings of one cutting run and the output formats.
#pragma once

#include "engine/job/Texts.h"
#include "engine/kit/Picture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

enum class CutDirection : int { Horizontal = 0, Vertical = 1 };
enum class ShrinkBy : int { Width = 0, Height = 1 };
enum class NamingMode : int { KeepName = 0, Numbered = 1 };
// The value is the position in the window's archive list.
enum class ArchiveKind : int { None = 0, Cbz = 1, Zip = 2 };
// A zoomable pyramid of tiles in place of pieces; the value is the position
// in the window's pyramid list.
enum class PyramidKind : int { None = 0, DeepZoom = 1, Iiif2 = 2, Iiif3 = 3, Zoomify = 4, Xyz = 5 };

// The value is the position in the window's format list. Same writes each
// piece in its source's format (SameFormatOf), so it has no extension or
// kit code of its own. AVIF and JPEG XL came after it and follow it.
enum class OutputFormat : int {
    Jpg = 0,
    Bmp = 1,
    Gif = 2,
    Png = 3,
    Jpc = 4,
    Jp2 = 5,
    Webp = 6,
    Same = 7,
    Avif = 8,
    Jxl = 9
};

struct OutputFormatInfo {
    OutputFormat value;
    const char* listText;   // as the format list shows it
    kit::Format kitCode;    // what the kit's save takes
    const char* extension;  // with its dot
    bool qualityApplied;    // JPEG, WebP, AVIF and JPEG XL take the quality; all but JPEG are lossless at 100
    // Every extension naming this format, lower case, each with its dot and
    // a blank after it: a keep-name source ending in one keeps its own.
    const char* sameFormatExtensions;
};

inline constexpr std::array<OutputFormatInfo, 10> kOutputFormats = {{
    {OutputFormat::Jpg, QT_TRANSLATE_NOOP("qelvar::Engine", "JPG格式"), kit::Format::Jpg, ".jpg", true,
     ".jpg .jpeg .jpe .jfif "},
    {OutputFormat::Bmp, QT_TRANSLATE_NOOP("qelvar::Engine", "BMP格式"), kit::Format::Bmp, ".bmp", false, ".bmp "},
    {OutputFormat::Gif, QT_TRANSLATE_NOOP("qelvar::Engine", "GIF格式"), kit::Format::Gif, ".gif", false, ".gif "},
    {OutputFormat::Png, QT_TRANSLATE_NOOP("qelvar::Engine", "PNG格式"), kit::Format::Png, ".png", false, ".png "},
    {OutputFormat::Jpc, QT_TRANSLATE_NOOP("qelvar::Engine", "JPC格式"), kit::Format::Jpc, ".jpc", false,
     ".jpc .j2c .j2k "},
    {OutputFormat::Jp2, QT_TRANSLATE_NOOP("qelvar::Engine", "JP2格式"), kit::Format::Jp2, ".jp2", false, ".jp2 "},
    {OutputFormat::Webp, QT_TRANSLATE_NOOP("qelvar::Engine", "WEBP格式"), kit::Format::Webp, ".webp", true, ".webp "},
    // JPEG, WebP, AVIF, HEIF and JPEG XL sources take the quality.
    {OutputFormat::Same, QT_TRANSLATE_NOOP("qelvar::Engine", "原格式"), kit::Format::Unknown, "", true, ""},
    {OutputFormat::Avif, QT_TRANSLATE_NOOP("qelvar::Engine", "AVIF格式"), kit::Format::Avif, ".avif", true, ".avif "},
    {OutputFormat::Jxl, QT_TRANSLATE_NOOP("qelvar::Engine", "JXL格式"), kit::Format::Jxl, ".jxl", true, ".jxl "},
}};

const OutputFormatInfo& formatInfo(OutputFormat format);

// The format a piece is written in: the chosen one, or with Same the
// source's own where it is one of the formats written (AVIF for HEIF, whose
// HEVC coder is not ours to ship), PNG for the rest.
OutputFormat PieceFormat(OutputFormat chosen, kit::Format source);

// Whether the format at this position of the format list takes the quality
// setting; false for a position outside the list (nothing chosen). The window
// enables its quality edit by it and the start checks check the quality by it.
bool FormatTakesQuality(int formatIndex);

// The command line's name of each pyramid kind ("dz", "iiif", "iiif3",
// "zoomify", "xyz"), and back; None has none.
const char* PyramidKindName(PyramidKind kind);
bool ParsePyramidKind(const std::string& name, PyramidKind& kind);

// The tile size a kind takes by default, and its overlap: DeepZoom's viewers
// expect 254 and 1, so that a tile and its overlap make 256.
std::uint32_t DefaultTileSize(PyramidKind kind);
std::uint32_t DefaultOverlap(PyramidKind kind);

// A snapshot of the settings, taken when a run starts; a plain value that
// the window and the command line both build and hand to the worker.
struct CutJob {
    CutDirection direction = CutDirection::Horizontal;
    std::int32_t cutCount = 1;  // pieces per picture: cutCount + 1
    OutputFormat format = OutputFormat::Jpg;
    std::int32_t quality = 100;
    bool shrinkEnabled = false;
    ShrinkBy shrinkBy = ShrinkBy::Width;
    std::int32_t shrinkSize = 320;  // new width (Width) or new height (Height)
    NamingMode naming = NamingMode::Numbered;
    std::string prefix;  // UTF-8, used as typed
    bool reverseOrder = false;
    std::string destFolder;  // UTF-8 path
    // Beyond equal strips; at these defaults a run is equal strips as above.
    std::int32_t gridColumns = 0;  // a grid of columns × rows when both are above 0
    std::int32_t gridRows = 0;
    std::int32_t pieceSize = 0;        // above 0: pieces of at most this many rows (columns
                                       // when vertical) in place of the cut count
    bool smartCuts = false;            // move cuts into plain lines nearby
    std::int32_t smartTolerance = 16;  // how far a plain line's pixels may differ, 0-255
    std::int64_t firstNumber = 0;      // the picture number of the list's first row
    // Every piece but the first starts this many pixels before its cut line,
    // so neighbours share a strip (in grids, both ways).
    std::int32_t overlap = 0;
    // This run cuts share shardIndex (from 1) of shardCount, naming every
    // piece as one run over the whole list would.
    std::int64_t shardIndex = 1;
    std::int64_t shardCount = 1;
    // The pictures of a batch read as one picture (top to bottom, or left
    // to right when vertical) and cut as one.
    bool join = false;
    // Each batch's pieces in one archive in place of loose files.
    ArchiveKind archive = ArchiveKind::None;
    // Leave files already there alone instead of replacing them.
    bool skipExisting = false;
    bool lossless = false;        // JPEG sources cut without re-encoding (LosslessJpeg.h)
    bool keepMetadata = false;    // EXIF and XMP into JPEG, PNG, WebP, AVIF and JPEG XL pieces
    bool keepGps = false;         // with them, the position the picture was taken at
    bool gifSingleFrame = false;  // GIF pieces as one frame of at most 256 colours
    // Each picture made into a pyramid of square tiles of tileSize pixels
    // (DeepZoom's overlap is `overlap`) instead of cut into pieces.
    PyramidKind pyramid = PyramidKind::None;
    std::int32_t tileSize = 256;
    std::string iiifId;  // the base of an IIIF pyramid's identifier; empty: its relative name
    // Hand-placed cut lines: every picture is cut at exactly these rows
    // (columns when vertical), counted in the source picture's pixels before
    // any shrink, in place of the cut count or piece size; a grid's other
    // side keeps the grid's lines. Empty: the settings above decide. A row's
    // own lines (LivePictureList::rowCuts) replace these for its picture.
    std::vector<std::int64_t> cutsAt;

    std::int32_t pieceCount() const { return cutCount + 1; }
};

}  // namespace qelvar
