/*
 * Tests the checks run before a cut starts, which turn the dialog's text settings into a job or a
 * refusal. AtoiLike reads a number the way C's atoi does, while ParseWholeNumber takes the text
 * only if all of it, with surrounding spaces trimmed, is a whole number that fits. CheckStart
 * takes a RunSettings and returns a StartDecision: whether it was accepted, the message and field
 * to blame, and the finished job. CheckDestFolder vets a destination path, creating it on request,
 * and gives back the system's reason when it refuses.
 */
#include "engine/job/StartChecks.h"

#include "EngineTestUtils.h"

#include <unistd.h>

#include <gtest/gtest.h>

using namespace qelvar;

TEST(StartChecks, AtoiAndWholeNumbersReadLikeTheDialog) {
    EXPECT_EQ(AtoiLike(""), 0);
    EXPECT_EQ(AtoiLike("  -12abc"), -12);
    EXPECT_EQ(AtoiLike("+7"), 7);
    EXPECT_EQ(AtoiLike("x5"), 0);
    // Overflow saturates at the int maximum instead of wrapping.
    EXPECT_EQ(AtoiLike("99999999999999999999"), 2147483647);
    EXPECT_EQ(ParseWholeNumber(" 42 "), 42);
    EXPECT_EQ(ParseWholeNumber("-3"), -3);
    EXPECT_EQ(ParseWholeNumber(""), std::nullopt);
    // Trailing letters refuse the whole text, where AtoiLike would stop at them and keep 12.
    EXPECT_EQ(ParseWholeNumber("12a"), std::nullopt);
    EXPECT_EQ(ParseWholeNumber("99999999999"), std::nullopt);
}

TEST(StartChecks, RefusalsComeInOrder) {
    struct Case {
        const char* what;
        std::string folder, cuts, quality;
        int format, naming;
        std::string message;
        SettingField field;
        // Empty by default, so only the prefix rows name it.
        std::string prefix = "";
    };
    // Built once, so the cut count rows and the literal check after the loop compare the same
    // text.
    const std::string range2000 = OutOfRangeMessage(0, 2000);
    // Read together, the rows fix the order: folder, then the quality's range as atoi reads it,
    // then the cut count, then the quality as a whole number, then keep name with cuts, and the
    // prefix last.
    const Case cases[] = {
        {"no folder wins over a bad quality", "", "1", "0", 0, 1, kNoDestFolder, SettingField::DestFolder},
        {"no folder, empty list", "", "1", "100", 0, 1, kNoDestFolder, SettingField::DestFolder},
        {"quality 0 with JPG", "/o", "1", "0", 0, 1, kBadQuality, SettingField::Quality},
        {"quality 101 with JPG", "/o", "1", "101", 0, 1, kBadQuality, SettingField::Quality},
        {"empty quality with JPG", "/o", "1", "", 0, 1, kBadQuality, SettingField::Quality},
        {"JPG quality 5x: atoi reads 5, the exchange refuses", "/o", "1", "5x", 0, 1, kNotAnInteger,
         SettingField::Quality},
        {"quality 0 with WebP", "/o", "1", "0", 6, 1, kBadQuality, SettingField::Quality},
        {"empty cut count", "/o", "", "100", 0, 1, kNotAnInteger, SettingField::CutCount},
        {"cut count 2001", "/o", "2001", "100", 0, 1, range2000, SettingField::CutCount},
        {"cut count before quality", "/o", "2001", "500", 3, 1, range2000, SettingField::CutCount},
        {"keep name with cuts", "/o", "1", "100", 0, 0, kKeepNameNeedsNoCuts, SettingField::Naming},
        {"prefix climbing out", "/o", "1", "100", 0, 1, kPrefixHasSeparator, SettingField::Prefix, "../x"},
        {"prefix naming a folder", "/o", "1", "100", 3, 1, kPrefixHasSeparator, SettingField::Prefix, "a/b"},
        {"prefix with a backslash", "/o", "1", "100", 3, 1, kPrefixHasSeparator, SettingField::Prefix, "a\\b"},
        {"prefix that reads as a folder", "/o", "1", "100", 3, 1, kPrefixHasSeparator, SettingField::Prefix, ".."},
        {"bad prefix after the cut count", "/o", "x", "100", 3, 1, kNotAnInteger, SettingField::CutCount, "/"},
        // Several bad settings at once: the first check in order answers.
        {"JPG quality before a cut count that is no number", "/o", "abc", "0", 0, 1, kBadQuality,
         SettingField::Quality},
        {"JPG quality before keep name with cuts", "/o", "3", "101", 0, 0, kBadQuality, SettingField::Quality},
        {"cut count before a quality that is no whole number", "/o", "abc", "50x", 0, 1, kNotAnInteger,
         SettingField::CutCount},
        {"cut count before keep name", "/o", "2001", "100", 0, 0, range2000, SettingField::CutCount},
        {"quality reading before keep name", "/o", "3", "50x", 0, 0, kNotAnInteger, SettingField::Quality},
    };
    // Each row sets only these fields; the rest keep RunSettings' defaults.
    for (const Case& c : cases) {
        RunSettings s;
        s.destFolder = c.folder;
        s.cutCountText = c.cuts;
        s.qualityText = c.quality;
        s.formatIndex = c.format;
        s.naming = c.naming;
        s.prefix = c.prefix;
        const StartDecision d = CheckStart(s);
        EXPECT_FALSE(d.accepted) << c.what;
        EXPECT_EQ(d.message, c.message) << c.what;
        EXPECT_EQ(d.field, c.field) << c.what;
    }
    EXPECT_EQ(range2000, "请输入一个介于 0 和 2000 之间的整数。");
}

TEST(StartChecks, QualityAndPrefixBindOnlyWhereTheyAreUsed) {
    // The quality bounds only JPEG; a prefix matters only to numbered names.
    const struct {
        int format;
        const char* quality;
        int naming;
        const char* cuts;
        const char* prefix;
    } accepted[] = {
        {3, "0", 1, "1", ""},       {3, "101", 1, "1", ""},  {1, "", 1, "1", ""},       {5, "abc", 1, "1", ""},
        {0, "100", 0, "0", "../x"}, {0, "1", 1, "1", "..x"}, {0, "100", 1, "1", "页 "},
    };
    // Keep name with cut count "0" lets "../x" through because the prefix goes unused; "..x" and a
    // trailing space pass because only separators and the exact names . and .. are refused.
    for (const auto& c : accepted) {
        RunSettings s;
        s.destFolder = "/o";
        s.formatIndex = c.format;
        s.qualityText = c.quality;
        s.naming = c.naming;
        s.cutCountText = c.cuts;
        s.prefix = c.prefix;
        const StartDecision d = CheckStart(s);
        EXPECT_TRUE(d.accepted) << c.format << " '" << c.quality << "' '" << c.prefix << "': " << d.message;
        // The prefix reaches the job unchanged even where it goes unused.
        EXPECT_EQ(d.job.prefix, c.prefix);
    }
    EXPECT_EQ(std::string(kPrefixHasSeparator), "前缀不能含有路径分隔符(/或\\)，也不能是.或..!");
}

TEST(StartChecks, AcceptedStartCarriesTheSettings) {
    RunSettings s;
    s.destFolder = "/out";
    s.direction = 1;
    s.cutCountText = "0";
    s.formatIndex = 5;
    s.qualityText = "55";
    s.shrinkEnabled = true;
    s.shrinkBy = 1;
    s.shrinkWidthText = "320";
    // "240px" still gives 240, so this size is read up to its first non-digit; with shrinkBy 1
    // (height) it, not the width's 320, becomes shrinkSize.
    s.shrinkHeightText = "240px";
    // Keep name is allowed here only because the cut count is 0.
    s.naming = 0;
    s.prefix = "p_";
    s.reverseOrder = true;
    const StartDecision d = CheckStart(s);
    ASSERT_TRUE(d.accepted) << d.message;
    EXPECT_EQ(d.job.direction, CutDirection::Vertical);
    EXPECT_EQ(d.job.cutCount, 0);
    EXPECT_EQ(d.job.format, OutputFormat::Jp2);
    EXPECT_EQ(d.job.quality, 100);  // only a JPEG run reads the quality
    EXPECT_TRUE(d.job.shrinkEnabled);
    EXPECT_EQ(d.job.shrinkBy, ShrinkBy::Height);
    EXPECT_EQ(d.job.shrinkSize, 240);
    EXPECT_EQ(d.job.naming, NamingMode::KeepName);
    EXPECT_EQ(d.job.prefix, "p_");
    EXPECT_TRUE(d.job.reverseOrder);
    EXPECT_EQ(d.job.destFolder, "/out");
}

TEST(StartChecks, DestinationFolderThatCannotBeUsedIsRefusedWithItsReason) {
    test::TempDir dir;
    // The relative target "loop" resolves to the link itself, so any path through it exceeds the
    // symbolic link depth.
    std::filesystem::create_directory_symlink("loop", dir / "loop");
    std::ofstream(dir / "file") << "x";
    std::filesystem::create_directory(dir / "locked");
    // With no permissions, creating anything inside fails for an ordinary user.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
    const struct {
        std::string folder;
        bool create;
        const char* reason;
    } cases[] = {
        {dir / "loop/sub", true, "Too many levels of symbolic links"},
        {dir / std::string(300, 'x'), true, "File name too long"},
        {dir / "file/sub", true, "Not a directory"},
        {dir / "file", false, "not a folder"},
        {dir / "gone", false, "No such file or directory"},
        {dir / "locked/sub", true, "Permission denied"},  // only for a user the permissions bind
    };
    for (const auto& c : cases) {
        // Permission bits do not bind the root user, so the locked case is skipped when running as
        // uid 0.
        if (c.folder.find("locked") != std::string::npos && ::geteuid() == 0) continue;
        const auto refusal = CheckDestFolder(c.folder, c.create);
        ASSERT_TRUE(refusal) << c.folder;
        // The refusal is kBadDestFolder, a newline, the path, a colon and the reason, which for an
        // existing file given without create is "not a folder".
        EXPECT_EQ(*refusal, std::string(kBadDestFolder) + "\n" + c.folder + ": " + c.reason);
    }
    // Restored so the temporary folder can be removed afterwards.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    // With create set, missing parents are made too, two levels here.
    EXPECT_EQ(CheckDestFolder(dir / "new/deeper", true), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/deeper"));
    // An existing folder passes without being created.
    EXPECT_EQ(CheckDestFolder(dir.path().string(), false), std::nullopt);
}
