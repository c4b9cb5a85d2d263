#include "engine/StartChecks.h"

#include <gtest/gtest.h>

using namespace qelvar;

TEST(StartChecks, AtoiAndWholeNumbersReadLikeTheDialog) {
    EXPECT_EQ(AtoiLike(""), 0);
    EXPECT_EQ(AtoiLike("  -12abc"), -12);
    EXPECT_EQ(AtoiLike("+7"), 7);
    EXPECT_EQ(AtoiLike("x5"), 0);
    EXPECT_EQ(AtoiLike("99999999999999999999"), 2147483647);
    EXPECT_EQ(ParseWholeNumber(" 42 "), 42);
    EXPECT_EQ(ParseWholeNumber("-3"), -3);
    EXPECT_EQ(ParseWholeNumber(""), std::nullopt);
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
    };
    const std::string range2000 = OutOfRangeMessage(0, 2000), range100 = OutOfRangeMessage(1, 100);
    const Case cases[] = {
        {"no folder wins over a bad quality", "", "1", "0", 0, 1, kNoDestFolder, SettingField::DestFolder},
        {"no folder, empty list", "", "1", "100", 0, 1, kNoDestFolder, SettingField::DestFolder},
        {"quality 0 with JPG", "/o", "1", "0", 0, 1, kBadQuality, SettingField::Quality},
        {"quality 101 with JPG", "/o", "1", "101", 0, 1, kBadQuality, SettingField::Quality},
        {"empty quality with JPG", "/o", "1", "", 0, 1, kBadQuality, SettingField::Quality},
        {"quality 0 with BMP passes the JPG check, not the range", "/o", "1", "0", 1, 1, range100, SettingField::Quality},
        {"empty cut count", "/o", "", "100", 0, 1, kNotAnInteger, SettingField::CutCount},
        {"cut count 2001", "/o", "2001", "100", 0, 1, range2000, SettingField::CutCount},
        {"cut count before quality", "/o", "2001", "500", 3, 1, range2000, SettingField::CutCount},
        {"keep name with cuts", "/o", "1", "100", 0, 0, kKeepNameNeedsNoCuts, SettingField::Naming},
        // Several bad settings at once: the first check in order answers.
        {"JPG quality before a cut count that is no number", "/o", "abc", "0", 0, 1, kBadQuality, SettingField::Quality},
        {"JPG quality before keep name with cuts", "/o", "3", "101", 0, 0, kBadQuality, SettingField::Quality},
        {"cut count before a quality that is no whole number", "/o", "abc", "50x", 0, 1, kNotAnInteger, SettingField::CutCount},
        {"cut count before keep name", "/o", "2001", "100", 0, 0, range2000, SettingField::CutCount},
        {"quality reading before keep name", "/o", "3", "50x", 0, 0, kNotAnInteger, SettingField::Quality},
    };
    for (const Case& c : cases) {
        RunSettings s;
        s.destFolder = c.folder;
        s.cutCountText = c.cuts;
        s.qualityText = c.quality;
        s.formatIndex = c.format;
        s.naming = c.naming;
        const StartDecision d = CheckStart(s);
        EXPECT_FALSE(d.accepted) << c.what;
        EXPECT_EQ(d.message, c.message) << c.what;
        EXPECT_EQ(d.field, c.field) << c.what;
    }
    EXPECT_EQ(range2000, "请输入一个介于 0 和 2000 之间的整数。");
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
    s.shrinkHeightText = "240px";
    s.naming = 0;
    s.prefix = "p_";
    s.reverseOrder = true;
    const StartDecision d = CheckStart(s);
    ASSERT_TRUE(d.accepted) << d.message;
    EXPECT_EQ(d.job.direction, CutDirection::Vertical);
    EXPECT_EQ(d.job.cutCount, 0);
    EXPECT_EQ(d.job.format, OutputFormat::Jp2);
    EXPECT_EQ(d.job.quality, 55);
    EXPECT_TRUE(d.job.shrinkEnabled);
    EXPECT_EQ(d.job.shrinkBy, ShrinkBy::Height);
    EXPECT_EQ(d.job.shrinkSize, 240);
    EXPECT_EQ(d.job.naming, NamingMode::KeepName);
    EXPECT_EQ(d.job.prefix, "p_");
    EXPECT_TRUE(d.job.reverseOrder);
    EXPECT_EQ(d.job.destFolder, "/out");
}
