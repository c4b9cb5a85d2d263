// The main window's control numbers. Each widget also carries its number as
// its object name, so tests and style sheets find it by the same number.
#pragma once

#include <QString>

namespace qelvar::ui {

enum ControlId : int {
    IdCancel = 2,            // "离开"
    IdAddPictures = 1000,    // "+"
    IdRemovePicture = 1001,  // "-"
    IdRemoveAll = 1002,      // "ReMoveALL"
    IdPictureList = 1003,
    IdStart = 1004,  // "开始分割"
    IdHelp = 1005,
    IdAbout = 1006,
    IdShrinkByWidth = 1007,
    IdProgress = 1008,
    IdInfoList = 1009,
    IdHorizontal = 1010,
    IdVertical = 1011,
    IdShrinkByHeight = 1012,
    IdCutCount = 1013,
    IdQuality = 1014,
    IdShrinkEnabled = 1016,
    IdFormat = 1017,
    IdPictureCount = 1018,
    IdReverseOrder = 1020,
    IdShrinkWidth = 1021,
    IdShrinkHeight = 1022,
    IdPreview = 1023,
    IdKeepName = 1024,
    IdNumbered = 1025,
    IdPrefix = 1027,
    IdBrowseFolder = 1028,
    IdDestFolder = 1029,
    // The settings beyond equal strips, after the first template's.
    IdGrid = 1030,
    IdGridColumns = 1031,
    IdGridRows = 1032,
    IdPieceSize = 1033,
    IdPieceSizeValue = 1034,
    IdSmartCuts = 1035,
    IdTolerance = 1036,
    IdFirstNumber = 1037,
    IdStop = 1038,  // "停止", over the start button during a run
    IdShowCutLines = 1039,
    // Chapters and batches, after the cut layout's.
    IdOverlap = 1060,
    IdArchive = 1061,  // the pieces in one archive: none, CBZ, ZIP
    // The strip under the buttons: what the last run came to.
    IdRunSummary = 1090,
    IdOpenFolder = 1091,  // "打开文件夹"
    // Beside the output settings: JPEG pieces cut without re-encoding.
    IdLossless = 1040,  // "JPEG无损切割"
    IdJoin = 1062,      // "拼接后切割": a batch's pictures cut as one
    // What the pieces carry, below the cut layout group.
    IdKeepMetadata = 1050,    // "保留EXIF信息"
    IdGifSingleFrame = 1051,  // "GIF单帧(256色)", for GIF output only
    // A zoomable pyramid of tiles in place of pieces, below those.
    IdPyramid = 1063,      // "金字塔瓦片"
    IdPyramidKind = 1064,  // DeepZoom, IIIF 2, IIIF 3, Zoomify, XYZ
    IdTileSize = 1065,     // empty: the kind's own
    // Cut lines placed by hand: beside the preview, and below the pyramid's.
    IdClearCuts = 1070,   // "清除分割线": the picture back to the settings
    IdZoomView = 1071,    // "放大": the larger view of the picture
    IdImportCuts = 1072,  // "导入分割线"
    IdExportCuts = 1073,  // "导出分割线"
    // Which parts of a picture are pages, in a column of their own.
    IdSplitSpreads = 1080,   // "拆分跨页"
    IdSpreadRatio = 1081,    // a spread is wider than this times its height
    IdKeepSpreads = 1082,    // "保留整个跨页"
    IdTrim = 1083,           // "裁去边框"
    IdTrimTolerance = 1084,  // 0-255
    IdTrimMargin = 1085,     // pixels of the border kept
};

inline QString controlName(int id) { return QString::number(id); }

}  // namespace qelvar::ui
