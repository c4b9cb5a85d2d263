// The checks a run must pass before it starts, as a pure function of the
// settings as the window (or the command line) holds them: texts where the
// window has edits, indexes where it has lists and radio groups.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/run/RunSink.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qelvar {

struct RunSettings {
    std::string destFolder;
    int direction = 0;  // radio index: 0 horizontal, 1 vertical
    std::string cutCountText = "1";
    int formatIndex = 0;  // position in the format list
    std::string qualityText = "100";
    bool shrinkEnabled = false;
    int shrinkBy = 0;  // radio index: 0 width, 1 height
    std::string shrinkWidthText = "320";
    std::string shrinkHeightText = "240";
    int naming = 1;  // radio index: 0 keep name, 1 numbered
    std::string prefix;
    bool reverseOrder = false;
    bool skipExisting = false;  // names already in the folder are left alone
    // Beyond equal strips; off (and so without effect) by default.
    bool gridEnabled = false;
    std::string gridColumnsText = "3";
    std::string gridRowsText = "3";
    bool pieceSizeEnabled = false;
    std::string pieceSizeText = "1000";
    bool smartCuts = false;
    std::string toleranceText = "16";
    std::string firstNumberText = "0";
    std::string overlapText = "0";
    int archiveIndex = 0;  // position in the archive list: none, CBZ, ZIP
    bool lossless = false;
    bool join = false;  // each batch's pictures cut as one
    bool keepMetadata = false;
    bool keepGps = false;
    bool gifSingleFrame = false;
    // A zoomable pyramid of tiles in place of pieces (position in the
    // pyramid list: none, DeepZoom, IIIF 2, IIIF 3, Zoomify, map tiles).
    int pyramidIndex = 0;
    std::string tileSizeText;  // empty: the kind's own (254 for DeepZoom, else 256)
    std::string iiifId;
    // Pages found before the cut: spreads split, borders trimmed (off by default).
    bool splitSpreads = false;
    std::string spreadRatioText = "1.0";
    bool keepSpreads = false;
    bool trim = false;
    std::string trimToleranceText = "16";
    std::string trimMarginText = "0";
};

// Which setting a refusal is about, so the window can put the focus there.
enum class SettingField {
    None,
    DestFolder,
    CutCount,
    Quality,
    Naming,
    Prefix,
    Grid,
    GridColumns,
    GridRows,
    PieceSize,
    Tolerance,
    FirstNumber,
    Overlap,
    Pyramid,
    TileSize,
    SpreadRatio,
    TrimTolerance,
    TrimMargin
};

struct StartDecision {
    bool accepted = false;
    std::string message;  // shown as it stands when refused
    SettingField field = SettingField::None;
    CutJob job;  // the run's settings when accepted
};

// Messages of the checks.
inline constexpr const char* kNoDestFolder = QT_TRANSLATE_NOOP("qelvar::Engine", "没有设定保存路径!");
inline constexpr const char* kBadQuality = QT_TRANSLATE_NOOP("qelvar::Engine", "图片质量设置不对!");
inline constexpr const char* kKeepNameNeedsNoCuts = QT_TRANSLATE_NOOP("qelvar::Engine", "文件名不变时刀数必须为0!");
inline constexpr const char* kPrefixHasSeparator =
    QT_TRANSLATE_NOOP("qelvar::Engine", "前缀不能含有路径分隔符(/或\\)，也不能是.或..!");
inline constexpr const char* kGridWithPieceSize = QT_TRANSLATE_NOOP("qelvar::Engine", "网格与分块大小不能同时使用!");
inline constexpr const char* kKeepNameNeedsOnePiece = QT_TRANSLATE_NOOP("qelvar::Engine", "文件名不变时只能分成一块!");
inline constexpr const char* kNotAnInteger = QT_TRANSLATE_NOOP("qelvar::Engine", "请输入一个整数。");
inline constexpr const char* kBadDestFolder = QT_TRANSLATE_NOOP("qelvar::Engine", "保存路径无法使用!");
inline constexpr const char* kOverlapTooLarge = QT_TRANSLATE_NOOP("qelvar::Engine", "重叠(像素)必须小于最小的一块!");
inline constexpr const char* kPyramidOverlapTooLarge =
    QT_TRANSLATE_NOOP("qelvar::Engine", "重叠(像素)必须小于瓦片大小!");
inline constexpr const char* kPyramidOverlapDeepZoomOnly =
    QT_TRANSLATE_NOOP("qelvar::Engine", "只有DeepZoom金字塔的瓦片可以重叠!");
inline constexpr const char* kPyramidNeedsJpeg =
    QT_TRANSLATE_NOOP("qelvar::Engine", "IIIF和Zoomify金字塔的瓦片只能是JPG格式!");
inline constexpr const char* kPyramidCutsNothing =
    QT_TRANSLATE_NOOP("qelvar::Engine", "金字塔瓦片不能与网格、分块大小、智能切割、拼接或无损切割同时使用!");
inline constexpr const char* kBadSpreadRatio = QT_TRANSLATE_NOOP("qelvar::Engine", "跨页宽高比必须是0.1到10之间的数!");
inline constexpr const char* kPyramidTakesWholePicture =
    QT_TRANSLATE_NOOP("qelvar::Engine", "金字塔瓦片不能与拆分跨页或裁去边框同时使用!");
// "%1" and "%2" stand for the lower and upper bound.
inline constexpr const char* kOutOfRange = QT_TRANSLATE_NOOP("qelvar::Engine", "请输入一个介于 %1 和 %2 之间的整数。");

inline constexpr int kMinCutCount = 0, kMaxCutCount = 2000;
inline constexpr int kMinQuality = 1, kMaxQuality = 100;
inline constexpr int kMinGridSide = 1, kMaxGridSide = 100;
inline constexpr int kMinPieceSize = 1, kMaxPieceSize = 1000000;
inline constexpr int kMinTolerance = 0, kMaxTolerance = 255;
inline constexpr int kMinFirstNumber = 0, kMaxFirstNumber = 2147483647;
inline constexpr int kMinOverlap = 0, kMaxOverlap = 1000000;
inline constexpr int kMinTileSize = 16, kMaxTileSize = 8192;
inline constexpr double kMinSpreadRatio = 0.1, kMaxSpreadRatio = 10.0;
inline constexpr int kMinTrimMargin = 0, kMaxTrimMargin = 1000000;

// A spread's width to height ratio as typed ("1", "1.5", blanks around it
// allowed), within kMinSpreadRatio to kMaxSpreadRatio; otherwise nullopt.
std::optional<double> ParseSpreadRatio(const std::string& text);

// C's atoi: leading blanks, an optional sign, then digits up to the first
// other character; no digits gives 0. Saturates instead of overflowing.
int AtoiLike(const std::string& text);

// The dialog exchange's reading of an edit: the whole text must be an
// integer (blanks around it allowed); otherwise nullopt.
std::optional<int> ParseWholeNumber(const std::string& text);

std::string OutOfRangeMessage(int low, int high);

// In order: the destination folder, the quality as atoi reads it, then
// the exchange's readings with their range tests (cut count 0 to 2000,
// quality 1 to 100), then keep-name with cuts, then a numbered run's prefix,
// then the settings beyond equal strips, each read only when switched on
// (grid or piece size, not both; grid sides, piece size, tolerance, first
// number; keep-name only with a single piece).
// The quality is a setting of the formats that take it (JPG and WebP): any
// text passes while another format is chosen. A prefix is part of a file name, so it may hold no path separator,
// the backslash included: names travel to systems where it is one. The
// first failure is answered; nothing is started after a refusal.
StartDecision CheckStart(const RunSettings& settings);

// Whether the job's overlap is smaller than the smallest piece of a picture
// of this size as listed (before the shrink, which this applies). A piece
// of a set size is known from the settings, and CheckStart answers for it;
// equal pieces depend on each picture, so the caller asks for every one.
bool OverlapFits(const CutJob& job, std::uint32_t width, std::uint32_t height);

// The destination folder as a run needs it, checked once the settings pass:
// an existing folder (created first, parents too, when `create`) in which a
// file can be made. Refused: kBadDestFolder, then on a line of its own the
// folder and the system's reason (a symlink loop, a parent that may not be
// searched, a path too long, a dangling symbolic link, a read-only folder...).
std::optional<std::string> CheckDestFolder(const std::string& folder, bool create);

// Two different pictures of a keep-name run that would write the same file
// (d1/a.jpg and d2/a.png both giving a.png in one destination folder), the
// second replacing the first; pictures of different batches go to different
// folders and never meet.
// Names that differ only in case collide too when the destination's file
// system ignores case. One picture listed twice writes the same file twice,
// which loses nothing. Checked once the destination folder exists.
struct KeepNameCollision {
    std::string firstPath, secondPath;  // as the list names them
    std::string fileName;               // the file both would write
};
std::optional<KeepNameCollision> FindKeepNameCollision(const CutJob& job, LivePictureList& rows);

// The window's box for a collision, naming both pictures.
std::string KeepNameCollisionMessage(const KeepNameCollision& collision);
inline constexpr const char* kKeepNameCollision =
    QT_TRANSLATE_NOOP("qelvar::Engine", "文件名不变时有两张图片会存成同一个文件!");

}  // namespace qelvar
