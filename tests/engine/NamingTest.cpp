/*
 * Checks how piece file names are built. FitDigits pads a digit string with leading zeros or keeps
 * only its last digits. NameWidthsFor picks the picture and piece field widths from a run's
 * counts. PieceFileName joins the prefix, picture number, piece number and the format's extension,
 * or in KeepName mode keeps the source's stem instead. FormatTakesQuality is checked against every
 * position of kOutputFormats, and OutputPath joins a folder and a name.
 */
#include "engine/plan/PieceNames.h"

#include <gtest/gtest.h>

using namespace qelvar;

// A string that is too short gains leading zeros ("14" at width 5 gives "00014"). One that is too
// long loses its leading digits ("123456" gives "23456", and "100" at width 2 gives "00").
TEST(Naming, FitDigitsPadsOrKeepsTheLastDigits) {
    const struct {
        const char* digits;
        std::size_t width;
        const char* fitted;
    } cases[] = {
        {"14", 5, "00014"}, {"123456", 5, "23456"}, {"1", 2, "01"},
        {"100", 2, "00"},   {"0", 5, "00000"},      {"99", 2, "99"},
    };
    for (const auto& c : cases) EXPECT_EQ(FitDigits(c.digits, c.width), c.fitted) << c.digits;
}

TEST(Naming, PieceNamesOfAnOrdinaryRun) {
    CutJob job;
    // Twenty pictures and thirteen pieces get fields of five and two digits, so picture 14 piece 1
    // reads "00014" then "01". The source path passed below never shows in a numbered name.
    const NameWidths widths = NameWidthsFor(20, 13);
    const struct {
        const char* prefix;
        OutputFormat format;
        int picture, piece;
        const char* name;
    } cases[] = {
        {"", OutputFormat::Jpg, 14, 1, "0001401.jpg"},  {"a", OutputFormat::Png, 0, 0, "a0000000.png"},
        {"", OutputFormat::Jp2, 7, 12, "0000712.jp2"},  {"漫画 ", OutputFormat::Gif, 3, 0, "漫画 0000300.gif"},
        {"x", OutputFormat::Jpc, 1, 2, "x0000102.jpc"}, {"", OutputFormat::Bmp, 19, 12, "0001912.bmp"},
    };
    for (const auto& c : cases) {
        job.prefix = c.prefix;
        job.format = c.format;
        EXPECT_EQ(PieceFileName(job, widths, c.picture, c.piece, "/in/x.png"), c.name);
    }
}

TEST(Naming, FieldsWidenOnlyWhenTheRunNeedsIt) {
    // The widths follow the largest number written, counting from zero. 100000 pictures end at
    // 99999, which takes five digits, while 100001 end at 100000, which takes six. 101 pieces end
    // at 100, which takes three digits.
    EXPECT_EQ(NameWidthsFor(100000, 100).picture, 5u);
    EXPECT_EQ(NameWidthsFor(100000, 100).piece, 2u);
    EXPECT_EQ(NameWidthsFor(100001, 101).picture, 6u);
    EXPECT_EQ(NameWidthsFor(100001, 101).piece, 3u);
    EXPECT_EQ(NameWidthsFor(1, 2001).piece, 4u);

    CutJob job;
    job.cutCount = 100;  // 101 pieces: 000..100
    const NameWidths widths = NameWidthsFor(1, job.pieceCount());
    EXPECT_EQ(PieceFileName(job, widths, 0, 0, ""), "00000000.jpg");
    EXPECT_EQ(PieceFileName(job, widths, 0, 100, ""), "00000100.jpg");
    // A row added during a run past the widths chosen at its start keeps all its digits.
    EXPECT_EQ(PieceFileName(job, NameWidthsFor(3, 2), 123456, 1, ""), "12345601.jpg");
}

// The extension is swapped for the written format's only when the source's does not already name
// that format, in any case: ".JPEG" and ".jfif" stay for JPEG, and ".J2K" stays for Jpc but ".j2k"
// becomes ".jp2" for Jp2. Only the last dot counts. A name with no extension or a leading dot
// gains one, a trailing dot is replaced, and the prefix is ignored.
TEST(Naming, KeepNameKeepsTheStemWithTheWrittenFormatsExtension) {
    CutJob job;
    job.naming = NamingMode::KeepName;
    job.cutCount = 0;
    job.prefix = "unused";
    const struct {
        OutputFormat format;
        const char* source;
        const char* name;
    } cases[] = {
        {OutputFormat::Jpg, "/home/u/photo.bmp", "photo.jpg"},
        {OutputFormat::Png, "/home/u/图片 二/照片.jpg", "照片.png"},
        {OutputFormat::Jpg, "/in/a.jpg", "a.jpg"},
        {OutputFormat::Jpg, "/in/scan.JPEG", "scan.JPEG"},  // already says JPEG: kept as it is
        {OutputFormat::Jpg, "/in/x.jfif", "x.jfif"},
        {OutputFormat::Png, "/in/a.jpeg", "a.png"},
        {OutputFormat::Jpc, "/in/c.J2K", "c.J2K"},
        {OutputFormat::Jp2, "/in/c.j2k", "c.jp2"},
        {OutputFormat::Bmp, "/in/archive.tar.gif", "archive.tar.bmp"},
        {OutputFormat::Gif, "/in/no extension", "no extension.gif"},
        {OutputFormat::Gif, "/in/.hidden", ".hidden.gif"},
        {OutputFormat::Bmp, "/in/ends with dot.", "ends with dot.bmp"},
        {OutputFormat::Png, "bare.png", "bare.png"},
    };
    for (const auto& c : cases) {
        job.format = c.format;
        // Widths are passed empty because a kept name carries no numbers; picture 4 appears in no
        // expected name.
        EXPECT_EQ(PieceFileName(job, {}, 4, 0, c.source), c.name) << c.source;
    }
    EXPECT_EQ(OutputPath("/out dir", "照片.jpg"), "/out dir/照片.jpg");
}

TEST(Naming, EachFormatNamesItsPiecesAndTakesQualityOnlyWhereItApplies) {
    struct Case {
        int listPosition;
        const char* name;
        bool takesQuality;
    };
    const Case cases[] = {
        {0, "0000301.jpg", true},
        {1, "0000301.bmp", false},
        {2, "0000301.gif", false},
        {3, "0000301.png", false},
        {4, "0000301.jpc", false},
        {5, "0000301.jp2", false},
        {6, "0000301.webp", true},
        // Each source's own format: a PNG source's pieces are PNG; JPEG,
        // WebP, AVIF, HEIF and JPEG XL sources take the quality.
        {7, "0000301.png", true},
        {8, "0000301.avif", true},
        {9, "0000301.jxl", true},
    };
    // The table must match the list's length, so a format added to kOutputFormats fails here until
    // it gets a row.
    ASSERT_EQ(kOutputFormats.size(), std::size(cases));
    CutJob job;
    for (const Case& c : cases) {
        job.format = OutputFormat(c.listPosition);
        // PieceFormat resolves each list entry against a PNG source, which is why position 7 names
        // a ".png" piece.
        EXPECT_EQ(PieceFileName(job, {}, 3, 1, "/in/a.png", PieceFormat(job.format, kit::Format::Png)), c.name);
        EXPECT_EQ(FormatTakesQuality(c.listPosition), c.takesQuality) << c.name;
    }
    // Nothing chosen in the list, or a position past its end: no quality.
    EXPECT_FALSE(FormatTakesQuality(-1));
    EXPECT_FALSE(FormatTakesQuality(int(kOutputFormats.size())));
}
