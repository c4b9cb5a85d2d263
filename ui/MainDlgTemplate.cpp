/*
 * Describes the main dialog as a constant table of controls. Each entry has an id from ControlIds,
 * or -1 and an object name for static items, then a kind, a caption marked for translation and a
 * rectangle given as x, y, width and height. The rectangles nest: the picture list at {13, 17,
 * 271, 93} lies inside its group at {7, 7, 280, 115}. The stop button shares the start button's
 * rectangle {66, 283, 50, 14}. The dialog is 411 + 100 + 7 = 518 units wide, keeping the same
 * 7-unit margin as the left edge, and 306 high, below the buttons, which end at 297.
 */
#include "ui/MainDlgTemplate.h"

#include "ui/ControlIds.h"

#include <iterator>

namespace qelvar::ui {

namespace {

// The settings beyond equal strips sit in a group of their own beside the
// first template's groups, their controls after its controls.
constexpr int kCutLayoutX = 411, kCutLayoutWidth = 100;
// Controls in the cut layout group are placed from this edge, 6 units inside the group's left side
// at 411. For example, the rows field sits at kX + 64 = 481 and, at 22 wide, ends at 503, inside
// the group's right edge at 511. The archive group below spans y 177 to 205, and the lossless box
// at y 210 falls just under it.
constexpr int kX = kCutLayoutX + 6;  // the group's inner left edge

// The first template (102) as it was drawn, then the cut layout group.
constexpr TemplateControl kControls[] = {
    {IdCancel, nullptr, ControlKind::Button, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "离开"), {291, 283, 50, 14}},
    {IdPictureList, nullptr, ControlKind::ListView, "", {13, 17, 271, 93}},
    {-1, "groupPictures", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "待处理的图片"), {7, 7, 280, 115}},
    {IdPreview, nullptr, ControlKind::PreviewArea, "", {290, 17, 111, 99}},
    {-1, "groupCut", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "剪裁设置"), {7, 125, 102, 36}},
    {-1, "groupSave", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "储存设置"), {7, 162, 400, 55}},
    {IdStart, nullptr, ControlKind::DefaultButton, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "开始分割"), {66, 283, 50, 14}},
    {IdHelp, nullptr, ControlKind::Button, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "帮助"), {141, 283, 50, 14}},
    {IdAbout, nullptr, ControlKind::Button, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "关于"), {216, 283, 50, 14}},
    {IdProgress, nullptr, ControlKind::ProgressBar, "", {7, 264, 399, 12}},
    {IdInfoList, nullptr, ControlKind::ListBox, "", {12, 229, 390, 30}},
    {-1, "groupInfo", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "信息"), {7, 218, 400, 61}},
    {-1, "groupPreview", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "预览"), {287, 7, 118, 115}},
    {IdHorizontal, nullptr, ControlKind::Radio, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "横向切刀"), {17, 135, 48, 10}},
    {IdVertical, nullptr, ControlKind::Radio, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "纵向切刀"), {17, 149, 48, 10}},
    {IdCutCount, nullptr, ControlKind::DigitsEdit, "", {69, 146, 33, 14}},
    {-1, "labelCutCount", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "刀数:"), {69, 135, 21, 8}},
    {-1, "groupOutput", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "转换后图片设置"), {111, 125, 294, 36}},
    {-1, "labelFormat", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "格式:"), {117, 141, 21, 8}},
    {IdFormat, nullptr, ControlKind::Combo, "", {140, 139, 63, 108}},
    {-1, "lineQuality", ControlKind::VerticalLine, "", {206, 129, 1, 32}},
    {-1, "labelQuality", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "质量:"), {209, 133, 21, 8}},
    {IdQuality, nullptr, ControlKind::DigitsEdit, "", {208, 145, 23, 14}},
    {IdShrinkWidth, nullptr, ControlKind::DigitsEdit, "", {365, 132, 37, 13}},
    {IdShrinkHeight, nullptr, ControlKind::DigitsEdit, "", {365, 146, 37, 13}},
    {IdKeepName, nullptr, ControlKind::Radio, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "文件名不变"), {14, 172, 56, 10}},
    {IdNumbered, nullptr, ControlKind::Radio, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "自动增长文件名"), {14, 187, 72, 10}},
    {-1, "labelPrefix", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "前缀:"), {89, 188, 28, 10}},
    {IdPrefix, nullptr, ControlKind::TextEdit, "", {117, 187, 44, 12}},
    {-1, "labelPlus1", ControlKind::Label, "+", {164, 188, 8, 8}},
    {-1, "labelPictureDigits", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "图片序列(5位)"), {173, 188, 52, 11}},
    {-1, "labelPlus2", ControlKind::Label, "+", {228, 188, 8, 8}},
    {-1, "labelPieceDigits", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "分割序列(2位)"), {236, 188, 52, 11}},
    {-1, "labelSample", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "自动补0例如:0001401.jpg"), {299, 187, 93, 8}},
    {IdBrowseFolder, nullptr, ControlKind::Button, "...", {57, 202, 16, 12}},
    {IdDestFolder, nullptr, ControlKind::ReadOnlyEdit, "", {79, 201, 313, 14}},
    {-1, "labelDestFolder", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "储存路径:"), {18, 205, 36, 10}},
    {IdAddPictures, nullptr, ControlKind::Button, "+", {16, 111, 18, 9}},
    {IdRemovePicture, nullptr, ControlKind::Button, "-", {40, 111, 18, 9}},
    {IdRemoveAll, nullptr, ControlKind::Button, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "ReMoveALL"), {63, 111, 44, 9}},
    {IdShrinkByWidth, nullptr, ControlKind::Radio, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "比例缩放 绝对宽度:"), {272, 134, 88, 10}},
    {IdShrinkByHeight, nullptr, ControlKind::Radio, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "比例缩放 绝对高度:"), {272, 147, 88, 10}},
    {-1, "lineShrink", ControlKind::VerticalLine, "", {233, 131, 1, 30}},
    {IdShrinkEnabled, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "启用"), {238, 148, 32, 10}},
    {-1, "labelShrink", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "图片缩小"), {238, 134, 32, 8}},
    {IdPictureCount, nullptr, ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "图片总数:0"), {179, 112, 41, 8}},
    {IdReverseOrder, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "分割文件名反向(适合从右到左看)"), {84, 172, 136, 10}},
    {-1, "lineNaming1", ControlKind::VerticalLine, "", {75, 167, 1, 22}},
    {-1, "lineNaming2", ControlKind::VerticalLine, "", {222, 167, 1, 22}},
    {-1, "labelNews1", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "下一个版本将增加一些新功能，专为图片剪切设计"), {224, 169, 177, 8}},
    {-1, "labelNews2", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "敬请期待，谢谢各位热心网友支持"), {283, 179, 121, 8}},

    {-1, "groupCutLayout", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "分割方式"), {kCutLayoutX, 7, kCutLayoutWidth, 168}},
    {IdGrid, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "网格切割"), {kX, 19, 60, 10}},
    {-1, "labelGridColumns", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "列:"), {kX + 10, 33, 12, 8}},
    {IdGridColumns, nullptr, ControlKind::DigitsEdit, "", {kX + 23, 31, 22, 12}},
    {-1, "labelGridRows", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "行:"), {kX + 51, 33, 12, 8}},
    {IdGridRows, nullptr, ControlKind::DigitsEdit, "", {kX + 64, 31, 22, 12}},
    {IdPieceSize, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "限定每块的大小"), {kX, 49, 84, 10}},
    {-1, "labelPieceSize", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "最大高(宽):"), {kX + 10, 63, 44, 8}},
    {IdPieceSizeValue, nullptr, ControlKind::DigitsEdit, "", {kX + 55, 61, 31, 12}},
    {IdSmartCuts, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "智能切刀(避开画格)"), {kX, 79, 86, 10}},
    {-1, "labelTolerance", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "容差:"), {kX + 10, 93, 22, 8}},
    {IdTolerance, nullptr, ControlKind::DigitsEdit, "", {kX + 35, 91, 22, 12}},
    {-1, "labelFirstNumber", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "起始图片编号:"), {kX, 111, 52, 8}},
    {IdFirstNumber, nullptr, ControlKind::DigitsEdit, "", {kX + 53, 109, 33, 12}},
    {IdShowCutLines, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "在预览中显示切线"), {kX, 127, 86, 10}},
    {-1, "labelOverlap", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "重叠(像素):"), {kX, 145, 52, 8}},
    {IdOverlap, nullptr, ControlKind::DigitsEdit, "", {kX + 53, 143, 33, 12}},
    {-1, "groupArchive", ControlKind::GroupBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "打包"), {kCutLayoutX, 177, kCutLayoutWidth, 28}},
    {-1, "labelArchive", ControlKind::Label, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "打包格式:"), {kX, 190, 40, 8}},
    {IdArchive, nullptr, ControlKind::Combo, "", {kX + 43, 188, 43, 60}},

    // "停止" takes the start button's place during a run, hidden until then.
    {IdStop, nullptr, ControlKind::Button, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "停止"), {66, 283, 50, 14}},

    // Beside the output settings group, in the free column below the cut
    // layout and archive groups: JPEG pieces cut without re-encoding.
    {IdLossless, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "JPEG无损切割"), {kX, 210, 86, 10}},
    // Last in the Tab order, though drawn in the cut layout group.
    {IdJoin, nullptr, ControlKind::CheckBox, QT_TRANSLATE_NOOP("qelvar::ui::DialogTemplate", "拼接后切割"), {kX, 160, 86, 10}},
};

}  // namespace

// The first template's 414 units, widened to hold the cut layout group.
const int kMainDlgWidth = kCutLayoutX + kCutLayoutWidth + 7, kMainDlgHeight = 306;

// The span refers to the constant array itself, so it stays valid for the whole run. Callers get
// the entries in table order; this is why the join box, drawn at y 160 among the cut layout
// controls, is listed last.
std::span<const TemplateControl> mainDlgTemplate() { return kControls; }

}  // namespace qelvar::ui
