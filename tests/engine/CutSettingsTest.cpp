/*
 * Checks how CheckStart turns the text and switches in RunSettings into a StartDecision. A setting
 * whose switch is off is not parsed, even when its text is invalid. Each refusal carries its exact
 * message and the SettingField it belongs to. Accepted values land in decision.job. Every case
 * starts from settings() and changes only the fields it tests.
 */
#include "engine/job/StartChecks.h"

#include <gtest/gtest.h>

using namespace qelvar;

namespace {

// Only the destination is set; every other field keeps the RunSettings default.
RunSettings settings() {
    RunSettings s;
    s.destFolder = "/tmp/out";
    return s;
}

}  // namespace

TEST(CutSettings, SwitchedOffTheyAreNeitherReadNorApplied) {
    RunSettings s = settings();
    // Text that would not parse is put in fields whose switches are off; acceptance shows they are
    // ignored, and the job keeps its zero defaults.
    s.gridColumnsText = s.pieceSizeText = s.toleranceText = "x";
    const StartDecision d = CheckStart(s);
    ASSERT_TRUE(d.accepted) << d.message;
    EXPECT_EQ(d.job.gridColumns, 0);
    EXPECT_EQ(d.job.pieceSize, 0);
    EXPECT_FALSE(d.job.smartCuts);
    EXPECT_EQ(d.job.firstNumber, 0);
}

TEST(CutSettings, RefusalsNameTheirSetting) {
    const struct {
        const char* what;
        // A captureless lambda, so it converts to this plain function pointer.
        void (*change)(RunSettings&);
        std::string message;
        SettingField field;
    } cases[] = {
        {"grid and size", [](RunSettings& s) { s.gridEnabled = s.pieceSizeEnabled = true; }, kGridWithPieceSize,
         SettingField::Grid},
        {"no columns",
         [](RunSettings& s) {
             s.gridEnabled = true;
             s.gridColumnsText = "0";
         },
         OutOfRangeMessage(1, 100), SettingField::GridColumns},
        {"rows not a number",
         [](RunSettings& s) {
             s.gridEnabled = true;
             s.gridRowsText = "2x";
         },
         kNotAnInteger, SettingField::GridRows},
        {"negative size",
         [](RunSettings& s) {
             s.pieceSizeEnabled = true;
             s.pieceSizeText = "-5";
         },
         OutOfRangeMessage(1, 1000000), SettingField::PieceSize},
        {"tolerance",
         [](RunSettings& s) {
             s.smartCuts = true;
             s.toleranceText = "256";
         },
         OutOfRangeMessage(0, 255), SettingField::Tolerance},
        {"first number", [](RunSettings& s) { s.firstNumberText = "-1"; }, OutOfRangeMessage(0, 2147483647),
         SettingField::FirstNumber},
        {"keep name, grid",
         [](RunSettings& s) {
             // Naming index 0 with cut count 0 is refused once a grid or a piece size is on, and
             // the refusal is tied to the Naming field rather than to the grid.
             s.naming = 0;
             s.cutCountText = "0";
             s.gridEnabled = true;
         },
         kKeepNameNeedsOnePiece, SettingField::Naming},
        {"keep name, size",
         [](RunSettings& s) {
             s.naming = 0;
             s.cutCountText = "0";
             s.pieceSizeEnabled = true;
         },
         kKeepNameNeedsOnePiece, SettingField::Naming},
    };
    for (const auto& c : cases) {
        RunSettings s = settings();
        c.change(s);
        const StartDecision d = CheckStart(s);
        EXPECT_FALSE(d.accepted) << c.what;
        EXPECT_EQ(d.message, c.message) << c.what;
        EXPECT_EQ(d.field, c.field) << c.what;
    }
}

TEST(CutSettings, AcceptedValuesReachTheJob) {
    RunSettings s = settings();
    s.gridEnabled = true;
    s.gridColumnsText = "3";
    // Surrounding spaces are accepted: " 2 " gives 2 rows.
    s.gridRowsText = " 2 ";
    s.smartCuts = true;
    // 0 is the low end of the 0 to 255 range and must be accepted, not read as unset.
    s.toleranceText = "0";
    s.firstNumberText = "140";
    const StartDecision d = CheckStart(s);
    ASSERT_TRUE(d.accepted) << d.message;
    EXPECT_EQ(d.job.gridColumns, 3);
    EXPECT_EQ(d.job.gridRows, 2);
    EXPECT_TRUE(d.job.smartCuts);
    EXPECT_EQ(d.job.smartTolerance, 0);
    EXPECT_EQ(d.job.firstNumber, 140);
}
