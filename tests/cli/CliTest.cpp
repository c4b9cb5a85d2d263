#include "engine/EngineTestUtils.h"
#include "engine/kit/Io.h"
#include "kit/JpegTestFiles.h"

#include "engine/kit/Picture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

namespace {

struct Outcome {
    int status = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs qelvar-cut with the arguments (each quoted for the test's own shell),
// after `environment` (such as "env LANG=C") when given.
Outcome cut(const std::vector<std::string>& args, const std::string& environment = {}) {
    TempDir errFolder;
    const std::string errFile = errFolder / "stderr";
    std::string command = environment.empty() ? QELVAR_CUT : environment + " " + QELVAR_CUT;
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>" + quoted(errFile);
    Outcome o;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(errFile, std::ios::binary);
    o.err.assign(std::istreambuf_iterator<char>(err), {});
    return o;
}

}  // namespace

TEST(QelvarCut, RefusedStartsWriteNothingAndExit2) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 10, 10);
    const std::string dest = out / "new folder";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // The engine's refusals, in English and naming the option.
        {{in / "p.ppm"}, "qelvar-cut: no destination folder: give -o FOLDER\n"},
        {{"-o", dest, "-q", "0", in / "p.ppm"}, "qelvar-cut: -q: not a number from 1 to 100: 0\n"},
        {{"-o", dest, "--quality", "1e2", in / "p.ppm"}, "qelvar-cut: -q: not a number from 1 to 100: 1e2\n"},
        {{"-o", dest, "-n", "2001", in / "p.ppm"}, "qelvar-cut: -n: not a number from 0 to 2000: 2001\n"},
        {{"-o", dest, "--cuts", "2147483648", in / "p.ppm"},
         "qelvar-cut: -n: not a number from 0 to 2000: 2147483648\n"},
        {{"-o", dest, "-n", "x", in / "p.ppm"}, "qelvar-cut: -n: not a number from 0 to 2000: x\n"},
        {{"-o", dest, "--keep-name", in / "p.ppm"}, "--keep-name writes one piece per picture: give it with -n 0"},
        {{"-o", dest, "-f", "tiff", in / "p.ppm"}, "unknown format"},
        {{"-o", dest, "--frobnicate", in / "p.ppm"}, "unknown option '--frobnicate'"},
        {{"-o", dest, "-pic.jpg"}, "unknown option '-p' in '-pic.jpg'"},
        {{"-o", dest, "--shrink-width", "-3", in / "p.ppm"}, "shrink size"},
        {{"-o", dest, "-j", "0", in / "p.ppm"}, "--jobs"},
        {{"-o", dest, "--jobs", "x", in / "p.ppm"}, "--jobs"},
        {{"-o", dest}, "no pictures"},
    };
    for (const auto& c : cases) {
        const Outcome o = cut(c.args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(dest)) << c.message;
    }
    // A prefix that is a path: refused, and nothing written anywhere.
    for (const char* prefix : {"../x", "a/b", "a\\b", "/", ".."}) {
        const Outcome o = cut({"-o", dest, "--prefix", prefix, in / "p.ppm"});
        EXPECT_EQ(o.status, 2) << prefix;
        EXPECT_EQ(o.err, std::string("qelvar-cut: --prefix: no / or \\, and not . or ..: ") + prefix + "\n");
        EXPECT_EQ(out.files(), std::vector<std::string>{}) << prefix;
        EXPECT_EQ(in.files(), std::vector<std::string>{"p.ppm"}) << prefix;
    }
    // The quality is only a JPEG setting.
    for (const char* quality : {"0", "101", "x"}) {
        const Outcome o = cut({"-o", dest, "-f", "png", "-q", quality, in / "p.ppm"});
        EXPECT_EQ(o.status, 0) << quality << ": " << o.err;
        EXPECT_EQ(o.out, "转换第0张图片第1部份成功\n转换第0张图片第2部份成功\n任务结束\n");
    }
    // A destination the system will not even look at, or that takes no
    // file, is refused with its reason before any picture is decoded.
    std::filesystem::create_directory_symlink("loop", out / "loop");
    std::filesystem::create_directory_symlink("nowhere", out / "dangling");
    const struct {
        std::string folder, reason;
    } folders[] = {
        {out / "loop/sub", "Too many levels of symbolic links"},
        {out / "dangling", "dangling symbolic link"},
        {"/sys", "Permission denied"},  // read-only even for root
    };
    for (const auto& f : folders) {
        const Outcome o = cut({"-o", f.folder, in / "p.ppm"});
        EXPECT_EQ(o.status, 2) << f.folder;
        EXPECT_EQ(o.err, "保存路径无法使用!\n" + f.folder + ": " + f.reason + "\n");
        EXPECT_EQ(o.out, "");
    }
}

// Every failed picture or piece: its line on stdout as the window shows it,
// and one line on stderr naming the picture and why.
TEST(QelvarCut, EachFailureSaysWhyOnStderr) {
    TempDir in, out;
    writeCoordinatePpm(in / "good.ppm", 10, 10);
    std::ofstream(in / "notes.jpg") << "a text file, not a picture\n";
    {
        std::ifstream whole(in / "good.ppm", std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(whole), {});
        std::ofstream(in / "cut short.ppm", std::ios::binary) << bytes.substr(0, 40);
    }
    std::filesystem::create_directories(out / "0000300.bmp");  // the piece cannot take this name
    const Outcome o = cut({"-o", out.path().string(), "-n", "0", "-f", "bmp", in / "notes.jpg", in / "cut short.ppm",
                           in / "missing.png", in / "good.ppm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "转换第ID:0张图片失败\n转换第ID:1张图片失败\n转换第ID:2张图片失败\n保存第3张图片失败\n任务结束\n");
    std::vector<std::string> said;
    std::istringstream lines(o.err);
    for (std::string line; std::getline(lines, line);) said.push_back(line);
    ASSERT_EQ(said.size(), 4u) << o.err;
    const std::string names[] = {"notes.jpg", "cut short.ppm", "missing.png", "good.ppm"};
    std::set<std::string> reasons;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string start = "qelvar-cut: " + in / names[i] + ": ";
        EXPECT_EQ(said[i].rfind(start, 0), 0u) << said[i];
        reasons.insert(said[i].substr(start.size()));
    }
    EXPECT_NE(said[3].find(out / "0000300.bmp"), std::string::npos) << said[3];
    EXPECT_EQ(reasons.count(""), 0u);
    EXPECT_GE(reasons.size(), 3u) << o.err;  // a missing file is not told like a text file
}

TEST(QelvarCut, RunPrintsItsLinesAndExits1WhenSomethingFailed) {
    TempDir in, out;
    const std::string folder = in / "图片 文件夹";
    std::filesystem::create_directory(folder);
    writeCoordinatePpm(folder + "/第一 张.ppm", 30, 20);
    const std::string dest = out / "输出 目录";
    Outcome o = cut({"-o", dest, "-n", "1", "-f", "png", "--prefix", "页 ", "--vertical", "--reverse",
                     folder + "/第一 张.ppm", in / "missing.png", folder + "/第一 张.ppm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              "转换第0张图片第1部份成功\n转换第0张图片第2部份成功\n转换第ID:1张图片失败\n"
              "转换第2张图片第1部份成功\n转换第2张图片第2部份成功\n任务结束\n");
    EXPECT_EQ(o.err.rfind("qelvar-cut: " + in / "missing.png: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    qelvar::kit::Picture piece;
    ASSERT_TRUE(load(piece, dest + "/页 0000000.png")) << piece.lastError();
    EXPECT_EQ(piece.width(), 15u);
    EXPECT_EQ(piece.pixel(0, 0).g, 15);  // the right-hand column comes first

    o = cut({"-o", dest, "-n", "0", "--keep-name", "-f", "bmp", "-j", "1", folder + "/第一 张.ppm"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "第一 张.bmp\n转换第0张图片第1部份成功\n任务结束\n");
    EXPECT_TRUE(load(piece, dest + "/第一 张.bmp", qelvar::kit::Format::Bmp));
}

// The lines in the language of the locale, as gettext picks it: English for
// every locale but Chinese ones and C, which keep the lines scripts know.
TEST(QelvarCut, LinesFollowTheLocale) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 30, 20);
    const std::string chinese = "转换第0张图片第1部份成功\n转换第0张图片第2部份成功\n转换第ID:1张图片失败\n任务结束\n";
    const std::string english =
        "Picture 0, piece 1 saved\nPicture 0, piece 2 saved\nCould not convert picture 1\nFinished\n";
    const std::string chineseRefusal = "qelvar-cut: 重叠(像素)必须小于最小的一块!\n";
    const std::string englishRefusal = "qelvar-cut: The overlap (pixels) must be smaller than the smallest piece!\n";
    const struct {
        std::string locale;  // after `env -u` of the three
        bool english;
    } cases[] = {
        {"LANG=en_US.UTF-8", true},
        {"LANG=zh_CN.UTF-8", false},
        {"LANG=zh_TW", false},
        {"LANG=C", false},
        {"LANG=POSIX", false},
        {"LANG=C.UTF-8", false},
        {"", false},
        {"LANG=de_DE.UTF-8", true},
        {"LANG=en_US.UTF-8 LC_MESSAGES=zh_CN.UTF-8", false},
        {"LANG=zh_CN.UTF-8 LC_MESSAGES=en_GB.UTF-8", true},
        {"LC_ALL=C LC_MESSAGES=en_US.UTF-8 LANG=en_US.UTF-8", false},
        {"LC_ALL=en_US.UTF-8 LANG=zh_CN.UTF-8", true},
        {"LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8", true},  // empty ones are not set
    };
    for (const auto& c : cases) {
        const std::string environment = "env -u LC_ALL -u LC_MESSAGES -u LANG " + c.locale;
        const Outcome run =
            cut({"-o", out / "run", "-n", "1", "-f", "png", in / "p.ppm", in / "missing.png"}, environment);
        EXPECT_EQ(run.status, 1) << c.locale;
        EXPECT_EQ(run.out, c.english ? english : chinese) << c.locale;
        const Outcome refused =
            cut({"-o", out / "refused", "--piece-height", "30", "--overlap", "30", in / "p.ppm"}, environment);
        EXPECT_EQ(refused.status, 2) << c.locale;
        EXPECT_EQ(refused.err, c.english ? englishRefusal : chineseRefusal) << c.locale;
    }
}

TEST(QelvarCut, WebpPiecesTakeTheQualityAndFailPastTheSizeLimit) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 40, 30);
    writeCoordinatePpm(in / "wide.ppm", 16384, 2);
    const std::string dest = out / "pieces";
    qelvar::kit::Picture source, piece;
    ASSERT_TRUE(load(source, in / "p.ppm"));

    Outcome o = cut({"-o", dest, "-n", "1", "-f", "webp", "-q", "100", "--prefix", "exact", in / "p.ppm"});
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_TRUE(load(piece, dest + "/exact0000001.webp", qelvar::kit::Format::Webp)) << piece.lastError();
    ASSERT_EQ(piece.height(), 15u);
    for (std::uint32_t y = 0; y < 15; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(piece.pixel(x, y), source.pixel(x, y + 15)) << x << "," << y;

    o = cut({"-o", dest, "-n", "0", "-f", "webp", "-q", "90", "--prefix", "lossy", in / "p.ppm"});
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_TRUE(load(piece, dest + "/lossy0000000.webp")) << piece.lastError();
    // The chunk after the file header names the coding: VP8L lossless, "VP8 " lossy.
    auto chunk = [&](const std::string& name) {
        std::ifstream file(dest + "/" + name, std::ios::binary);
        std::string head(16, '\0');
        file.read(head.data(), 16);
        return head.substr(12);
    };
    EXPECT_EQ(chunk("exact0000001.webp"), "VP8L");
    EXPECT_EQ(chunk("lossy0000000.webp"), "VP8 ");

    // Past WebP's limit the run is refused from the picture's header, with
    // the setting that fits.
    o = cut({"-o", dest, "-n", "0", "-f", "webp", "--prefix", "wide", in / "wide.ppm"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(in / "wide.ppm" + ": a piece of 16384 × 2 pixels is larger than WebP holds (16383 pixels a "
                                           "side): --shrink-width 16383 fits"),
              std::string::npos)
        << o.err;
    for (const auto& entry : std::filesystem::directory_iterator(dest))
        EXPECT_EQ(entry.path().filename().string().rfind("wide", 0), std::string::npos) << entry.path();
}

// AVIF and JPEG XL pieces: exact at 100; a picture whose pieces a format
// cannot hold is refused from its header (exit 2) with the setting that fits,
// and that setting then cuts it.
TEST(QelvarCut, AvifAndJxlPiecesAndEachFormatsSizeLimit) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 40, 30);
    qelvar::kit::Picture source, piece;
    ASSERT_TRUE(load(source, in / "p.ppm"));
    for (const char* format : {"avif", "jxl"}) {
        const std::string dest = out / format;
        const Outcome o = cut({"-o", dest, "-n", "1", "-f", format, "-q", "100", in / "p.ppm"});
        ASSERT_EQ(o.status, 0) << o.err;
        ASSERT_TRUE(load(piece, dest + "/0000001." + format)) << piece.lastError();
        qelvar::kit::Picture lower = source;
        ASSERT_TRUE(lower.crop(0, 15, 40, 30));
        ASSERT_EQ(piece.height(), 15u);
        for (std::uint32_t y = 0; y < 15; ++y)
            ASSERT_TRUE(std::equal(piece.row(y), piece.row(y) + 120, lower.row(y))) << format << " row " << y;
    }
    const struct {
        const char* format;
        int limit;
    } limits[] = {{"webp", 16383}, {"jpg", 65500}, {"gif", 65535}, {"avif", 65536}};
    for (const auto& l : limits) {
        const std::string tall = in / (std::string("tall-") + l.format + ".ppm");
        writeCoordinatePpm(tall, 2, l.limit + 1);
        const std::string dest = out / (std::string("limit-") + l.format);
        const Outcome refused = cut({"-o", dest, "-n", "0", "-f", l.format, tall});
        EXPECT_EQ(refused.status, 2) << l.format << ": " << refused.out;
        const std::string why = tall + ": a piece of 2 × " + std::to_string(l.limit + 1) + " pixels is larger than ";
        EXPECT_NE(refused.err.find(why), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--piece-height " + std::to_string(l.limit) + " fits"), std::string::npos)
            << refused.err;
        EXPECT_FALSE(std::filesystem::exists(dest)) << dest;
    }
    const Outcome fits = cut({"-o", out / "fits", "--piece-height", "16383", "-f", "webp", in / "tall-webp.ppm"});
    EXPECT_EQ(fits.status, 0) << fits.err;
}

// The profile of the source, read back from each piece by tools that share no
// code with ours: Pillow for JPEG, PNG and WebP, ImageMagick for JP2. A JPEG
// XL source's embedded profile travels as a JPEG's does.
TEST(QelvarCut, PiecesCarryTheSourcesColourProfile) {
    TempDir out;
    const std::string data = QELVAR_TEST_DATA_DIR;
    for (const auto& [source, profile] : {std::pair{"icc/with-profile.jpg", "icc/profile.icc"},
                                          std::pair{"jxl/icc-lossless.jxl", "jxl/icc-lossless.icc"}}) {
        const std::string expected = [&] {
            std::ifstream file(data + "/" + profile, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), {});
        }();
        ASSERT_GT(expected.size(), 128u);
        for (const char* format : {"jpg", "png", "webp", "jp2"}) {
            const std::string dest = out / (std::string(format) + std::to_string(expected.size()));
            const Outcome o = cut({"-o", dest, "-n", "1", "-f", format, data + "/" + source});
            ASSERT_EQ(o.status, 0) << o.out;
            const std::string piece = dest + "/0000001." + format;
            const std::string icc = dest + "/piece.icc";
            const std::string reader =
                std::string(format) == "jp2"
                    ? "convert " + quoted(piece) + " " + quoted(icc)
                    : "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                      "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).info[\"icc_profile\"])' " +
                          quoted(piece) + " " + quoted(icc);
            ASSERT_EQ(std::system(reader.c_str()), 0) << reader;
            std::ifstream file(icc, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), expected) << source << " as " << format;
        }
    }
}

namespace {

// What Pillow finds in a piece, one line: its size, the EXIF maker,
// orientation, X resolution, whether GPS and a thumbnail (IFD1) are there,
// the Exif directory's date, and whether the XMP has an orientation and GPS.
std::string metadataOf(const std::string& piece) {
    const std::string script =
        "import sys\n"
        "from PIL import Image, ExifTags\n"
        "im = Image.open(sys.argv[1]); e = im.getexif()\n"
        "xmp = im.info.get('xmp') or im.info.get('XML:com.adobe.xmp') or next((d for m, d in "
        "getattr(im, 'applist', []) if m == 'APP1' and d.startswith(b'http://ns.adobe.com/xap')), b'')\n"
        "xmp = xmp.encode() if isinstance(xmp, str) else xmp\n"
        "print(im.size, e.get(271), e.get(274), e.get(282), bool(e.get_ifd(ExifTags.IFD.GPSInfo)),\n"
        "      bool(e.get_ifd(ExifTags.IFD.IFD1)), e.get_ifd(ExifTags.IFD.Exif).get(36867),\n"
        "      b'Orientation' in xmp, b'GPS' in xmp)\n";
    TempDir folder;
    const std::string file = folder / "read.py";
    std::ofstream(file) << script;
    std::string line;
    FILE* pipe = ::popen(("/usr/bin/python3 " + quoted(file) + " " + quoted(piece)).c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) line += buffer;
    ::pclose(pipe);
    return line;
}

}  // namespace

// A photo turned by its EXIF orientation, with GPS, a thumbnail and XMP:
// pieces carry nothing of it by default; with --keep-metadata the EXIF and
// XMP without the orientation, the thumbnail and the position; with
// --keep-gps the position too.
TEST(QelvarCut, KeepMetadataCarriesExifAndXmpIntoPieces) {
    TempDir out;
    const std::string photo = std::string(QELVAR_TEST_DATA_DIR) + "/metadata/photo.jpg";
    const struct {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{}, "(24, 20) None None None False False None False False\n"},
        {{"--keep-metadata"}, "(24, 20) QelvarCam None 300.0 False False 2024:05:06 07:08:09 False False\n"},
        {{"--keep-gps"}, "(24, 20) QelvarCam None 300.0 True False 2024:05:06 07:08:09 False True\n"},
    };
    for (const auto& c : cases)
        for (const char* format : {"jpg", "png", "webp"}) {
            const std::string dest = out / (std::string(format) + std::to_string(c.options.size()) +
                                            (c.options.empty() ? "" : c.options[0]));
            std::vector<std::string> args{"-o", dest, "-n", "1", "-f", format};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(photo);
            const Outcome o = cut(args);
            ASSERT_EQ(o.status, 0) << o.err;
            for (const char* piece : {"/0000000.", "/0000001."})
                EXPECT_EQ(metadataOf(dest + piece + format), c.expected)
                    << format << " " << (c.options.empty() ? "(none)" : c.options[0]);
        }
}

// XMP over the 64 KB a JPEG marker holds, from a PNG, is said to be left out
// of JPEG pieces; pieces of a format that holds it keep it, without a word.
TEST(QelvarCut, MetadataJpegPiecesCannotCarryIsSaidToBeLeftOut) {
    TempDir in, out;
    qelvar::kit::Picture picture;
    ASSERT_TRUE(picture.create(8, 8, 24, false));
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description><dc:description>" +
                            std::string(100000, 'a') + "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    qelvar::kit::PictureView view = picture.view();
    view.xmp = reinterpret_cast<const std::uint8_t*>(xmp.data());
    view.xmpSize = xmp.size();
    std::vector<std::uint8_t> png;
    qelvar::kit::Error error;
    ASSERT_TRUE(qelvar::kit::encodeView(view, qelvar::kit::Format::Png, png, error)) << error.text();
    std::ofstream(in / "large.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    Outcome o = cut({"-o", out.path().string(), "-n", "1", "--keep-metadata", in / "large.png"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "qelvar-cut: " + in / "large.png" +
                         ": its XMP packet of 98 KB cannot go into a JPEG piece (64 KB at most) and is left out\n");
    o = cut({"-o", out / "png", "-n", "1", "-f", "png", "--keep-metadata", in / "large.png"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    o = cut({"-o", out / "plain", "-n", "1", in / "large.png"});
    EXPECT_EQ(o.err, "");
}

// GIF pieces as viewers see them: Pillow counts the frames and compares the
// first frame's pixels with the source's. A piece of few colours is one exact
// frame; one of many stays exact tiles unless --gif-256 makes it one frame.
TEST(QelvarCut, GifPiecesOfFewColoursAreOneExactFrame) {
    TempDir in, out;
    writeCoordinatePpm(in / "many.ppm", 40, 30);  // a colour a pixel
    {
        // 6 colours and a transparent corner, as a PNG with alpha.
        qelvar::kit::Picture few;
        ASSERT_TRUE(few.create(30, 20, 24, true));
        for (std::uint32_t y = 0; y < 20; ++y)
            for (std::uint32_t x = 0; x < 30; ++x) {
                std::uint8_t* p = few.row(y) + 3 * x;
                p[0] = std::uint8_t(x / 10 * 100), p[1] = std::uint8_t(y / 10 * 200), p[2] = 50;
                few.alphaRow(y)[x] = x < 3 && y < 3 ? 0 : 255;
            }
        qelvar::kit::Error error;
        ASSERT_TRUE(qelvar::kit::save(few, in / "few.png", qelvar::kit::Format::Png, error)) << error.detail;
    }
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "for path in sys.argv[2:]:\n"
        "    im = Image.open(path); n = im.n_frames\n"
        "    ref = Image.open(sys.argv[1]).convert('RGBA')\n"
        "    box = (0, 0) + im.size\n"
        "    got = im.convert('RGBA')\n"
        "    diff = max(abs(a - b) for p, q in zip(got.getdata(), ref.crop(box).getdata())\n"
        "               for a, b in zip(p, q) if q[3] and p[3]) if n == 1 else -1\n"
        "    clear = sum(1 for p, q in zip(got.getdata(), ref.crop(box).getdata()) if (p[3] == 0) != (q[3] == 0))\n"
        "    print(n, 'exact' if diff == 0 else 'close' if 0 < diff <= 96 else 'far', clear)\n";
    const std::string reader = in / "read.py";
    std::ofstream(reader) << script;
    auto frames = [&](const std::string& source, const std::vector<std::string>& options) {
        const std::string dest = out / (source + std::to_string(options.size()));
        std::vector<std::string> args{"-o", dest, "-n", "0", "-f", "gif"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(in / source);
        const Outcome o = cut(args);
        EXPECT_EQ(o.status, 0) << o.err;
        std::string line;
        const std::string command =
            "/usr/bin/python3 " + quoted(reader) + " " + quoted(in / source) + " " + quoted(dest + "/0000000.gif");
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) line += buffer;
        ::pclose(pipe);
        return line;
    };
    EXPECT_EQ(frames("few.png", {}), "1 exact 0\n");
    EXPECT_EQ(frames("few.png", {"--gif-256"}), "1 exact 0\n");
    EXPECT_NE(frames("many.ppm", {}).rfind("1 ", 0), 0u) << "more than 256 colours stay in tiles by default";
    EXPECT_EQ(frames("many.ppm", {"--gif-256"}), "1 close 0\n");
}

TEST(QelvarCut, GridAndPieceSizeOptionsAreCheckedFirst) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 10, 10);
    const std::string dest = out / "new folder";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--grid", "3x2", "-n", "2"}, "--grid and --cuts"},
        {{"--grid", "3x2", "--piece-height", "5"}, "--grid and a piece size"},
        {{"--grid", "3x2", "--vertical"}, "does not go with --vertical"},
        {{"--grid", "0x2"}, "--grid takes COLUMNSxROWS"},
        {{"--grid", "3"}, "--grid takes COLUMNSxROWS"},
        {{"--piece-height", "0"}, "--piece-height takes a whole number"},
        {{"--piece-height", "-5"}, "--piece-height takes a whole number"},
        {{"--piece-height", "5", "-n", "3"}, "takes the place of --cuts"},
        {{"--piece-width", "5"}, "give --vertical"},
        {{"--piece-height", "5", "--vertical"}, "use --piece-width"},
        {{"--smart=256"}, "tolerance from 0 to 255"},
        {{"--smart=-1"}, "tolerance from 0 to 255"},
        {{"--first-number", "-1"}, "--first-number takes"},
        {{"--keep-name", "--grid", "2x1"},
         "--keep-name writes one piece per picture; it does not go with --grid or a piece size"},
        {{"--keep-name", "--piece-height", "5"},
         "--keep-name writes one piece per picture; it does not go with --grid or a piece size"},
        {{"--keep-name", "--vertical", "--piece-width", "5"},
         "--keep-name writes one piece per picture; it does not go with --grid or a piece size"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-o", dest};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in / "p.ppm");
        const Outcome o = cut(args);
        EXPECT_EQ(o.status, 2) << c.message << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(dest)) << c.message;
    }
}

// Each option as it reaches the pieces: the format however it is spelt, the
// shrink of the side it names.
TEST(QelvarCut, OptionsReachThePieces) {
    TempDir in;
    writeCoordinatePpm(in / "p.ppm", 40, 20);
    const struct {
        std::vector<std::string> args;
        const char* piece;
        std::uint32_t width, height;
    } cases[] = {
        {{"-f", "jpeg"}, "0000000.jpg", 40, 20},
        {{"-f", "JPG"}, "0000000.jpg", 40, 20},
        {{"--format", "Png"}, "0000000.png", 40, 20},
        {{"-f", "bmp", "--shrink-width", "10"}, "0000000.bmp", 10, 5},
        {{"-f", "bmp", "--shrink-height", "10"}, "0000000.bmp", 20, 10},
    };
    for (const auto& c : cases) {
        TempDir out;
        std::vector<std::string> args{"-o", out.path().string(), "-n", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in / "p.ppm");
        const Outcome o = cut(args);
        EXPECT_EQ(o.status, 0) << c.args[1] << ": " << o.err;
        EXPECT_EQ(out.files(), std::vector<std::string>{c.piece}) << c.args[1];
        qelvar::kit::Picture piece;
        ASSERT_TRUE(load(piece, out / c.piece)) << c.args[1];
        EXPECT_EQ(piece.width(), c.width) << c.args.back();
        EXPECT_EQ(piece.height(), c.height) << c.args.back();
    }
}

TEST(QelvarCut, GridReverseSizesAndFirstNumber) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 10, 7);
    const std::string dest = out.path().string();
    Outcome o = cut({"-o", dest, "-f", "bmp", "--grid", "3x2", "--reverse", "--first-number", "7", in / "p.ppm"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 7);
    // Rows top to bottom, each read right to left; tiles of 3 × 3.
    const struct {
        const char* name;
        std::uint8_t x0, y0;
    } tiles[] = {{"0000700.bmp", 7, 0}, {"0000702.bmp", 1, 0}, {"0000703.bmp", 7, 3}, {"0000705.bmp", 1, 3}};
    for (const auto& t : tiles) {
        qelvar::kit::Picture piece;
        ASSERT_TRUE(load(piece, out / t.name)) << t.name;
        EXPECT_EQ(piece.width(), 3u);
        EXPECT_EQ(piece.height(), 3u);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(piece.pixel(x, y),
                          (qelvar::kit::Rgba{std::uint8_t(t.y0 + y), std::uint8_t(t.x0 + x), 200, 255}))
                    << t.name;
    }

    o = cut({"-o", dest, "-f", "bmp", "--vertical", "--piece-width", "4", "--prefix", "w", in / "p.ppm"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::uint32_t widths[] = {4, 4, 2};
    for (int k = 0; k < 3; ++k) {
        qelvar::kit::Picture piece;
        ASSERT_TRUE(load(piece, out / ("w000000" + std::to_string(k) + ".bmp")));
        EXPECT_EQ(piece.width(), widths[k]);
        EXPECT_EQ(piece.pixel(0, 0).g, 4 * k);
    }
}

// A long run stopped by a signal: the pieces written are whole, no temporary
// file is left, "任务结束" still ends the lines, and the exit tells the signal.
TEST(QelvarCut, SignalStopsAfterThePieceInHand) {
    TempDir in;
    writeCoordinatePpm(in / "p.ppm", 400, 400);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        TempDir out;
        std::vector<std::string> args{QELVAR_CUT, "-o", out.path().string(), "-n", "9", "-q", "95", "-j", "1"};
        for (int i = 0; i < 300; ++i) args.push_back(in / "p.ppm");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::execv(QELVAR_CUT, argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string lines;
        char buffer[4096];
        bool signalled = false;
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            lines.append(buffer, std::size_t(n));
            if (!signalled && lines.find("成功\n") != std::string::npos) {
                signalled = true;
                if (signal == SIGPIPE) break;  // the reader goes away, as `| head` does
                ::kill(child, signal);
            }
        }
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        // A stopped run says so before its last line, to a reader still there.
        if (signal != SIGPIPE) {
            EXPECT_TRUE(lines.ends_with("已停止\n任务结束\n"));
        }
        const auto files = out.files();
        EXPECT_GT(files.size(), 0u);
        EXPECT_LT(files.size(), 3000u);  // stopped well before the end
        for (const std::string& name : files) {
            qelvar::kit::Picture piece;
            EXPECT_TRUE(name.ends_with(".jpg") && load(piece, out / name)) << name;
        }
    }
}

// Two pictures that a keep-name run would write under one name: the start is
// refused naming both, and nothing is written. One picture listed twice, or
// names that differ in case on a file system that keeps case, write nothing
// over another picture.
TEST(QelvarCut, KeepNameCollisionsAreRefusedAtTheStart) {
    TempDir in, out;
    std::filesystem::create_directories(in / "d1");
    std::filesystem::create_directories(in / "d2");
    writeCoordinatePpm(in / "d1/a.ppm", 10, 10);
    writeCoordinatePpm(in / "d2/a.ppm", 12, 10);
    writeCoordinatePpm(in / "d2/A.ppm", 14, 10);
    const std::string dest = out / "ko";
    Outcome o = cut({"-o", dest, "-n", "0", "--keep-name", "-f", "png", in / "d1/a.ppm", in / "d2/a.ppm"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "qelvar-cut: --keep-name: " + in / "d1/a.ppm" + " and " + in / "d2/a.ppm" +
                         " would both be written as a.png\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::filesystem::is_empty(dest), true);

    o = cut(
        {"-o", dest, "-n", "0", "--keep-name", "-f", "png", in / "d1/a.ppm", in / "d1/../d1/a.ppm", in / "d2/A.ppm"});
    EXPECT_EQ(o.status, 0) << o.err;
    qelvar::kit::Picture piece;
    ASSERT_TRUE(load(piece, dest + "/a.png"));
    EXPECT_EQ(piece.width(), 10u);
    ASSERT_TRUE(load(piece, dest + "/A.png"));
    EXPECT_EQ(piece.width(), 14u);

    // Names meet only in one destination folder: each folder of a tree has its own.
    o = cut({"-o", out / "tree", "-r", "-n", "0", "--keep-name", "-f", "png", in.path().string()});
    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_TRUE(load(piece, out / "tree/d1/a.png"));
    EXPECT_EQ(piece.width(), 10u);
    ASSERT_TRUE(load(piece, out / "tree/d2/a.png"));
    EXPECT_EQ(piece.width(), 12u);
}

// Names reach the terminal with their control characters escaped, so that
// an escape sequence in a file name cannot rewrite the screen.
TEST(QelvarCut, ControlCharactersInNamesArePrintedEscaped) {
    TempDir in, out;
    writeCoordinatePpm(in / "e\x1b[2Jvil\x07.ppm", 10, 10);
    Outcome o = cut({"-o", out.path().string(), "-n", "0", "--keep-name", "-f", "bmp", in / "e\x1b[2Jvil\x07.ppm",
                     in / "gone\x1b]0;title\x07\n.png"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "e\\x1b[2Jvil\\x07.bmp\n转换第0张图片第1部份成功\n转换第ID:1张图片失败\n任务结束\n");
    EXPECT_EQ(o.err.rfind("qelvar-cut: " + in / "gone\\x1b]0;title\\x07\\x0a.png: ", 0), 0u) << o.err;
    EXPECT_TRUE(std::filesystem::exists(out / "e\x1b[2Jvil\x07.bmp"));

    o = cut({"-o", out.path().string(), "--prefix", "\x1b[31m/", in / "e\x1b[2Jvil\x07.ppm"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "qelvar-cut: --prefix: no / or \\, and not . or ..: \\x1b[31m/\n");
    for (const std::string& text : {o.out, o.err})
        for (const char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);

    // A name holding a backslash and x0a never prints as one holding a line end.
    o = cut({"-o", out.path().string(), in / "ch\\x0a.png", in / "ch\n.png", in / "a\\b.png"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("qelvar-cut: " + in / "ch\\x5cx0a.png: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("qelvar-cut: " + in / "ch\\x0a.png: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("qelvar-cut: " + in / "a\\b.png: "), std::string::npos) << o.err;
}

// A run killed outright leaves its temporary files; the next run into the
// folder removes those no live process holds and says so. Pieces are never
// taken for them, whatever their prefix.
TEST(QelvarCut, TemporaryFilesOfKilledRunsAreRemoved) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 10, 10);
    const std::string dest = out.path().string();
    std::ofstream(out / ".qelvar-a1B2c3.tmp") << "half a piece";
    std::ofstream(out / ".qelvar-inuse1.tmp") << "being written";
    std::ofstream(out / ".qelvar-other.tmp") << "not of the pattern";
    // An archive's pieces gathered by a killed run, and by a live one.
    std::filesystem::create_directory(out / ".qelvar-pieces-x9Y8z7");
    std::ofstream(out / ".qelvar-pieces-x9Y8z7/0000000.jpg") << "a piece";
    std::filesystem::create_directory(out / ".qelvar-pieces-inuse2");
    std::ofstream(out / ".qelvar-pieces-inuse2/0000000.jpg") << "a piece";
    const int held = ::open((out / ".qelvar-inuse1.tmp").c_str(), O_RDONLY);
    const int heldFolder = ::open((out / ".qelvar-pieces-inuse2").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(::flock(heldFolder, LOCK_EX), 0);
    Outcome o = cut({"-o", dest, "-n", "1", "-f", "bmp", "--prefix", ".qelvar-", in / "p.ppm"});
    ::close(held);
    ::close(heldFolder);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "qelvar-cut: removed " + out / ".qelvar-a1B2c3.tmp" +
                         ", a temporary file left by a run that was killed\n"
                         "qelvar-cut: removed " +
                         out / ".qelvar-pieces-x9Y8z7" + ", a temporary folder left by a run that was killed\n");
    EXPECT_EQ(out.files(), (std::vector<std::string>{".qelvar-0000000.bmp", ".qelvar-0000001.bmp", ".qelvar-inuse1.tmp",
                                                     ".qelvar-other.tmp", ".qelvar-pieces-inuse2"}));
    o = cut({"-o", dest, "-n", "1", "-f", "bmp", "--prefix", ".qelvar-", "--first-number", "5", in / "p.ppm"});
    EXPECT_EQ(o.err, "qelvar-cut: removed " + out / ".qelvar-inuse1.tmp" +
                         ", a temporary file left by a run that was killed\n"
                         "qelvar-cut: removed " +
                         out / ".qelvar-pieces-inuse2" + ", a temporary folder left by a run that was killed\n");
    EXPECT_EQ(out.files().size(), 5u);

    // With -r every folder the run writes into is cleaned, an empty file
    // just left by a killed run included.
    std::filesystem::create_directories(in / "book/ch1");
    writeCoordinatePpm(in / "book/ch1/p.ppm", 10, 10);
    std::filesystem::create_directories(out / "book/ch1");
    std::ofstream(out / "book/ch1/.qelvar-k1lled.tmp");
    o = cut({"-o", out / "book", "-r", "-n", "0", "-f", "bmp", in / "book"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "qelvar-cut: removed " + out / "book/ch1/.qelvar-k1lled.tmp" +
                         ", a temporary file left by a run that was killed\n");
}

TEST(QelvarCut, EmptyFilesAndShrinksToNothingAreToldPlainly) {
    TempDir in, out;
    std::ofstream(in / "empty.png").flush();
    writeCoordinatePpm(in / "p.ppm", 40, 30);
    const Outcome o =
        cut({"-o", out.path().string(), "-n", "0", "-f", "bmp", "--shrink-width", "1", in / "empty.png", in / "p.ppm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "qelvar-cut: " + in / "empty.png" + ": truncated data: empty file\n");
    qelvar::kit::Picture piece;
    ASSERT_TRUE(load(piece, out / "0000100.bmp")) << piece.lastError();
    EXPECT_EQ(piece.width(), 1u);
    EXPECT_EQ(piece.height(), 1u);
}

// Neighbouring pieces share the overlap's rows, taken from the source; an
// overlap as large as the smallest piece is refused before anything is written.
TEST(QelvarCut, OverlapSharesRowsAndIsRefusedWhenTooLarge) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 6, 100);
    writeCoordinatePpm(in / "short.ppm", 6, 60);
    const std::string dest = out.path().string();
    Outcome o = cut({"-o", dest, "-f", "bmp", "-n", "2", "--overlap", "5", in / "p.ppm"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::pair<std::uint32_t, std::uint32_t> spans[] = {{0, 33}, {28, 66}, {61, 99}};
    for (int k = 0; k < 3; ++k) {
        qelvar::kit::Picture piece;
        ASSERT_TRUE(load(piece, out / ("000000" + std::to_string(k) + ".bmp")));
        ASSERT_EQ(piece.height(), spans[k].second - spans[k].first) << k;
        for (std::uint32_t y = 0; y < piece.height(); ++y) EXPECT_EQ(piece.pixel(2, y).r, spans[k].first + y) << k;
    }

    const std::string fresh = out / "refused";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } refusals[] = {
        // 60 rows in three: pieces of 20, whatever the longer picture allows
        {{"-n", "2", "--overlap", "20", in / "p.ppm", in / "short.ppm"}, "short.ppm: the smallest piece is 20 pixels"},
        {{"--piece-height", "30", "--overlap", "30", in / "p.ppm"}, "重叠(像素)必须小于最小的一块!"},
        {{"--overlap", "-2", in / "p.ppm"}, "--overlap takes a whole number"},
    };
    for (const auto& c : refusals) {
        std::vector<std::string> args{"-o", fresh};
        args.insert(args.end(), c.args.begin(), c.args.end());
        o = cut(args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
}

namespace {

// Every file under the folder, by its path below it, with its bytes.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[std::filesystem::relative(e.path(), folder).string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

}  // namespace

// The shards' files together are one run's, byte for byte, however the list
// divides; each shard's lines name the pictures by their place in the whole list.
TEST(QelvarCut, ShardsTogetherWriteWhatOneRunWrites) {
    TempDir in, whole, shards;
    std::vector<std::string> pictures;
    for (int i = 0; i < 7; ++i) {
        pictures.push_back(in / ("p" + std::to_string(i) + ".ppm"));
        writeCoordinatePpm(pictures.back(), 8 + i, 30 + 7 * i);  // 2 to 4 pieces each
    }
    auto run = [&](const std::string& dest, std::vector<std::string> extra) {
        std::vector<std::string> args{"-o", dest, "-f", "png", "--piece-height", "20", "--first-number", "99995"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), pictures.begin(), pictures.end());
        return cut(args);
    };
    const Outcome one = run(whole.path().string(), {});
    ASSERT_EQ(one.status, 0) << one.err;
    std::string lines;
    for (int k = 1; k <= 3; ++k) {
        const Outcome o = run(shards.path().string(), {"--shard", std::to_string(k) + "/3"});
        ASSERT_EQ(o.status, 0) << o.err;
        lines += o.out.substr(0, o.out.size() - std::string("任务结束\n").size());
    }
    EXPECT_EQ(filesUnder(shards.path()), filesUnder(whole.path()));
    EXPECT_EQ(lines + "任务结束\n", one.out);
    // 99995 + 6 widens the whole run's field, the first share's pictures too.
    EXPECT_TRUE(std::filesystem::exists(whole / "09999500.png"));
    EXPECT_TRUE(std::filesystem::exists(whole / "10000100.png"));

    // A share with no pictures is a run with nothing to do.
    const Outcome empty = cut({"-o", shards.path().string(), "--shard", "3/4", pictures[0]});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "任务结束\n");

    const struct {
        const char* shard;
        const char* reason;
    } refusals[] = {
        {"0/3", "K counts the shares from 1 to 3"},
        {"4/3", "K counts the shares from 1 to 3"},
        {"1/0", "there must be at least 1 share"},
        {"2", "give K/N"},
        {"a/b", "give K/N"},
        {"1/3/5", "give K/N"},
    };
    for (const auto& c : refusals) {
        const Outcome o = cut({"-o", whole / "refused", "--shard", c.shard, pictures[0]});
        EXPECT_EQ(o.status, 2) << c.shard;
        EXPECT_NE(o.err.find(std::string("--shard ") + c.shard + ": " + c.reason), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(whole / "refused"));
    }
}

// With -r a folder stands for the pictures under it, in natural order, each
// folder a batch of its own under the destination; other files are left out.
TEST(QelvarCut, RecursiveFoldersAreBatchesOfTheirOwn) {
    TempDir in, out;
    std::filesystem::create_directories(in / "book/ch1");
    std::filesystem::create_directories(in / "book/ch2");
    for (const int page : {10, 2, 1}) {
        writeCoordinatePpm(in / ("book/ch1/p" + std::to_string(page) + ".ppm"), page, 4);
        writeCoordinatePpm(in / ("book/ch2/p" + std::to_string(page) + ".ppm"), page, 4);
    }
    std::ofstream(in / "book/ch1/notes.txt") << "not a picture\n";
    writeCoordinatePpm(in / "loose.ppm", 7, 4);
    const Outcome o = cut({"-o", out.path().string(), "-r", "-n", "0", "-f", "bmp", in / "loose.ppm", in / "book"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 8);
    const struct {
        const char* piece;
        std::uint32_t width;  // the page's number
    } pieces[] = {{"0000000.bmp", 7},      {"ch1/0000000.bmp", 1}, {"ch1/0000100.bmp", 2},
                  {"ch1/0000200.bmp", 10}, {"ch2/0000000.bmp", 1}, {"ch2/0000200.bmp", 10}};
    for (const auto& p : pieces) {
        qelvar::kit::Picture piece;
        ASSERT_TRUE(load(piece, out / p.piece)) << p.piece;
        EXPECT_EQ(piece.width(), p.width) << p.piece;
    }
    EXPECT_EQ(filesUnder(out.path()).size(), 7u);

    // Without -r a folder is no picture; an empty tree gives nothing to cut.
    EXPECT_EQ(cut({"-o", out.path().string(), in / "book"}).status, 1);
    std::filesystem::create_directories(in / "nothing/here");
    const Outcome empty = cut({"-o", out / "none", "-r", in / "nothing"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "qelvar-cut: no pictures under the folders given\n");
}

// One line on stderr per failure, whatever a codec library would print of its
// own: libjxl's trail joins the reason.
TEST(QelvarCut, CodecLibrariesPrintNothingOfTheirOwn) {
    TempDir in, out;
    std::ifstream whole(std::string(QELVAR_TEST_DATA_DIR) + "/jxl/lossy.jxl", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(whole), {});
    ASSERT_GT(bytes.size(), 100u);
    std::ofstream(in / "half.jxl", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const Outcome o = cut({"-o", out.path().string(), "-n", "0", "-j", "2", in / "half.jxl", in / "half.jxl"});
    EXPECT_EQ(o.status, 1);
    std::istringstream lines(o.err);
    int said = 0;
    for (std::string line; std::getline(lines, line); ++said) {
        EXPECT_EQ(line.rfind("qelvar-cut: " + in / "half.jxl: ", 0), 0u) << line;
        EXPECT_NE(line.find("JPEG XL: damaged picture data (libjxl: "), std::string::npos) << line;
    }
    EXPECT_EQ(said, 2) << o.err;
}

namespace {

// What Python's zipfile finds in the archive: "name method size" per entry,
// in the archive's order, after its own integrity test. A .cbz's
// ComicInfo.xml, which describes the pieces, is left out unless asked for.
std::string zipEntries(const std::string& archive, bool withComicInfo = false) {
    TempDir scratch;
    const std::string script = scratch / "list.py";
    std::ofstream(script) << "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "for i in z.infolist(): print(i.filename, i.compress_type, i.file_size)\n";
    std::string out;
    FILE* pipe = ::popen(("python3 " + quoted(script) + " " + quoted(archive) + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    if (withComicInfo) return out;
    std::istringstream lines(out);
    std::string pieces;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ComicInfo.xml ", 0) != 0) pieces += line + "\n";
    return pieces;
}

}  // namespace

// The pieces of a run in one archive, stored in name order with the bytes of
// a plain run's files; one per folder with -r; none when a picture fails.
TEST(QelvarCut, ArchivesHoldThePlainRunsPieces) {
    TempDir in, plain, out;
    std::filesystem::create_directories(in / "book/ch1");
    writeCoordinatePpm(in / "page01.ppm", 9, 12);
    writeCoordinatePpm(in / "book/ch1/a.ppm", 5, 6);
    Outcome o = cut({"-o", plain.path().string(), "-f", "png", "-n", "2", in / "page01.ppm"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = cut({"-o", out.path().string(), "-f", "png", "-n", "2", "--archive", "cbz", in / "page01.ppm"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(out.files(), std::vector<std::string>{"page01.cbz"});  // nothing else, no folder left behind
    const auto pieces = filesUnder(plain.path());
    std::string expected;
    for (const auto& [name, bytes] : pieces) expected += name + " 0 " + std::to_string(bytes.size()) + "\n";
    EXPECT_EQ(zipEntries(out / "page01.cbz"), expected);
    // The comic archive ends with its description of the pieces.
    const std::string all = zipEntries(out / "page01.cbz", true);
    EXPECT_EQ(all.substr(0, expected.size()), expected);
    EXPECT_EQ(all.rfind("ComicInfo.xml 8 ", expected.size()), expected.size()) << all;
    ASSERT_EQ(std::system(("cd " + quoted(out / "") + " && unzip -qo page01.cbz -d x").c_str()), 0);
    auto unpacked = filesUnder(out / "x");
    EXPECT_EQ(unpacked.erase("ComicInfo.xml"), 1u);
    EXPECT_EQ(unpacked, pieces);

    // Named after the prefix; with -r one archive per folder, after the folder.
    o = cut({"-o", out / "r", "-r", "-n", "0", "--archive", "zip", "--prefix", "v", in / "page01.ppm", in / "book"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(zipEntries(out / "r/v.zip").substr(0, 12), "v0000000.jpg");
    EXPECT_EQ(zipEntries(out / "r/ch1.zip").substr(0, 12), "v0000000.jpg");
    EXPECT_EQ(filesUnder(out / "r").size(), 2u);

    // A picture that fails: no archive at all, and the run says why.
    std::ofstream(in / "broken.png") << "not a picture";
    o = cut({"-o", out / "f", "--archive", "cbz", in / "page01.ppm", in / "broken.png"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("the archive is not written: 1 picture or piece of it failed"), std::string::npos) << o.err;
    EXPECT_TRUE(std::filesystem::is_empty(out / "f"));

    // Names that are no UTF-8 are stored as their bytes; a folder in the
    // archive's place is said to be one; nothing but the archive is left.
    writeCoordinatePpm(in / "p\xff.ppm", 4, 4);
    o = cut({"-o", out / "raw", "-n", "0", "--keep-name", "-f", "png", "--archive", "zip", in / "p\xff.ppm"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::ifstream zipped(out / "raw/p\xff.zip", std::ios::binary);
    const std::string zipBytes(std::istreambuf_iterator<char>(zipped), {});
    EXPECT_NE(zipBytes.find("p\xff.png"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out / "raw"), {}), 1);
    std::filesystem::create_directories(out / "dir/page01.cbz");
    o = cut({"-o", out / "dir", "--archive", "cbz", in / "page01.ppm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("the archive is not written: a folder of that name is in its place"), std::string::npos)
        << o.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out / "dir"), {}), 1);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"--archive", "rar"},
                                                 std::vector<std::string>{"--archive", "cbz", "--shard", "1/2"}}) {
        std::vector<std::string> all{"-o", out / "refused"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(in / "page01.ppm");
        EXPECT_EQ(cut(all).status, 2) << args[1];
        EXPECT_FALSE(std::filesystem::exists(out / "refused"));
    }
}

TEST(QelvarCut, NoClobberSkipsTakenNamesAndSaysWhichOnStderr) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 10, 30);
    std::ofstream(out / "0000001.png") << "mine";
    const Outcome skipped = cut({"-o", out.path().string(), "-n", "2", "-f", "png", "--no-clobber", in / "p.ppm"});
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_EQ(skipped.err, "qelvar-cut: " + out / "0000001.png" + ": exists, skipped\n");
    EXPECT_EQ(skipped.out, "转换第0张图片第1部份成功\n转换第0张图片第3部份成功\n任务结束\n");
    std::ifstream kept(out / "0000001.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
    EXPECT_EQ(out.files(), (std::vector<std::string>{"0000000.png", "0000001.png", "0000002.png"}));

    // Scripts rely on replacing by default.
    const Outcome replaced = cut({"-o", out.path().string(), "-n", "2", "-f", "png", in / "p.ppm"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.err, "");
    qelvar::kit::Picture piece;
    EXPECT_TRUE(load(piece, out / "0000001.png"));
}

// --lossless goes with the JPEG formats only; a lossless run of each
// source's own format cuts JPEGs losslessly, says on stderr which JPEG it had
// to re-encode and why, and writes the rest in their own formats.
TEST(QelvarCut, LosslessAndTheSourcesOwnFormat) {
    TempDir in, out;
    writeCoordinatePpm(in / "page.ppm", 20, 20);
    const Outcome refused = cut({"-o", out / "x", "--lossless", "-f", "png", in / "page.ppm"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--lossless cuts JPEG pieces"), std::string::npos) << refused.err;

    auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    qelvar::test::JpegRecipe turned{100, 75, 2, 2};
    turned.orientation = 3;
    write(in / "photo.jpg", qelvar::test::makeJpeg({64, 64, 2, 2}));
    write(in / "turned.jpg", qelvar::test::makeJpeg(turned));
    const std::string dest = out / "same";
    const Outcome o =
        cut({"-o", dest, "--lossless", "-f", "same", "-n", "1", in / "photo.jpg", in / "turned.jpg", in / "page.ppm"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "qelvar-cut: " + (in / "turned.jpg") +
                         ": re-encoded, not cut losslessly: its EXIF orientation would move its partial block column "
                         "(the width, 100, is no multiple of 16)\n");
    EXPECT_EQ(out.files().size(), 1u);
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dest)) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"0000000.jpg", "0000001.jpg", "0000100.jpg", "0000101.jpg", "0000200.png",
                                            "0000201.png"}));
    EXPECT_NE(o.out.find("任务结束"), std::string::npos);

    // Archived, the lossless pieces are those of a plain run, byte for byte.
    const Outcome archived =
        cut({"-o", out / "zip", "--lossless", "-n", "1", "--archive", "zip", "-j", "2", in / "photo.jpg"});
    ASSERT_EQ(archived.status, 0) << archived.err;
    ASSERT_EQ(std::system(("cd " + quoted(out / "zip") + " && unzip -qo photo.zip -d x").c_str()), 0);
    auto plain = filesUnder(dest);
    std::erase_if(plain, [](const auto& file) { return file.first.rfind("00000", 0) != 0; });
    EXPECT_EQ(filesUnder(out / "zip/x"), plain);
}

// Each folder's pages joined into one chapter and cut across their joins:
// pieces named as the chapter's first picture, in an archive per folder,
// and shards of whole chapters that together write one run's files.
TEST(QelvarCut, JoinedChaptersAreCutAsOnePicture) {
    TempDir in, out;
    std::filesystem::create_directories(in / "book/ch1");
    std::filesystem::create_directories(in / "book/ch2");
    for (const int page : {1, 2, 3}) writeCoordinatePpm(in / ("book/ch1/p" + std::to_string(page) + ".ppm"), 10, 12);
    writeCoordinatePpm(in / "book/ch2/p1.ppm", 10, 30);
    writeCoordinatePpm(in / "book/ch2/p2.ppm", 20, 8);  // twice as wide: shrunk to 10 × 4
    const std::vector<std::string> common{"-r", "--join", "-f", "png", "--piece-height", "20", in / "book"};
    auto run = [&](const std::string& dest, std::vector<std::string> extra) {
        std::vector<std::string> args{"-o", dest};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), common.begin(), common.end());
        return cut(args);
    };
    const Outcome whole = run(out / "whole", {});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // 36 rows in two pieces, 34 rows in two: a line per piece, each of the chapter's first row.
    EXPECT_EQ(whole.out,
              "转换第0张图片第1部份成功\n转换第0张图片第2部份成功\n"
              "转换第3张图片第1部份成功\n转换第3张图片第2部份成功\n任务结束\n");
    const auto files = filesUnder(out / "whole");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"ch1/0000000.png", "ch1/0000001.png", "ch2/0000000.png", "ch2/0000001.png"}));
    // The first piece's row 12 is the second page's first row, as it stands.
    qelvar::kit::Picture piece;
    ASSERT_TRUE(load(piece, out / "whole/ch1/0000000.png"));
    EXPECT_EQ(piece.height(), 20u);
    for (std::uint32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(piece.pixel(x, 11).r, 11);
        EXPECT_EQ(piece.pixel(x, 12).r, 0);
        EXPECT_EQ(piece.pixel(x, 12).g, x);
    }
    ASSERT_TRUE(load(piece, out / "whole/ch2/0000001.png"));
    EXPECT_EQ(piece.height(), 14u);

    // Shards of chapters, whatever their number.
    for (const int n : {2, 3}) {
        const std::string dest = out / ("shards" + std::to_string(n));
        for (int k = 1; k <= n; ++k) {
            const Outcome o = run(dest, {"--shard", std::to_string(k) + "/" + std::to_string(n)});
            ASSERT_EQ(o.status, 0) << o.err;
        }
        EXPECT_EQ(filesUnder(dest), files) << n;
    }

    // One archive per chapter, holding the plain run's pieces.
    const Outcome archived = run(out / "cbz", {"--archive", "cbz"});
    ASSERT_EQ(archived.status, 0) << archived.err;
    EXPECT_EQ(zipEntries(out / "cbz/ch1.cbz"), "0000000.png 0 " + std::to_string(files.at("ch1/0000000.png").size()) +
                                                   "\n0000001.png 0 " +
                                                   std::to_string(files.at("ch1/0000001.png").size()) + "\n");
    EXPECT_EQ(filesUnder(out / "cbz").size(), 2u);

    // Equal pieces of a chapter are as large as the chapter makes them: an
    // overlap larger than a page's piece passes, one past the chapter's is refused.
    const std::vector<std::string> chapter{in / "book/ch1/p1.ppm", in / "book/ch1/p2.ppm", in / "book/ch1/p3.ppm"};
    auto overlap = [&](const std::string& n) {
        std::vector<std::string> args{"-o", out / ("overlap" + n), "--join", "-n", "1", "--overlap", n};
        args.insert(args.end(), chapter.begin(), chapter.end());
        return cut(args);
    };
    EXPECT_EQ(overlap("10").status, 0);
    const Outcome refused = overlap("18");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("the chapter of " + chapter[0] + ": the smallest piece is 18 pixels"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(out / "overlap18"));

    const Outcome help = cut({"--help"});
    EXPECT_NE(help.out.find("--join"), std::string::npos);
}

// What a recursive run cannot read is reported as a picture that cannot be
// read, never passed over: a folder that cannot be listed and a picture
// that cannot be opened each give their line and exit 1; a joined chapter
// with such a page fails, and an archived batch with one is not written.
// Root reads everything, so the run is made as nobody.
TEST(QelvarCut, RecursiveRunsReportWhatTheyCannotRead) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    TempDir in;
    namespace fs = std::filesystem;
    fs::permissions(in.path(), fs::perms::all);
    for (const char* chapter : {"book/ch1", "book/ch2", "book/ch3"}) fs::create_directories(in / chapter);
    writeCoordinatePpm(in / "book/ch1/p1.ppm", 10, 10);
    writeCoordinatePpm(in / "book/ch1/p2.ppm", 10, 10);
    writeCoordinatePpm(in / "book/ch2/p1.ppm", 10, 10);
    writeCoordinatePpm(in / "book/ch3/p1.ppm", 10, 10);
    for (const char* path : {"book", "book/ch1", "book/ch3", "book/ch1/p1.ppm", "book/ch3/p1.ppm"})
        fs::permissions(in / path, fs::perms::all);
    fs::permissions(in / "book/ch1/p2.ppm", fs::perms::none);
    fs::permissions(in / "book/ch2", fs::perms::owner_all);  // root's alone

    const struct {
        std::vector<std::string> options;
        std::vector<std::string> written;  // under the destination
    } cases[] = {
        {{}, {"ch1/0000000.png", "ch3/0000000.png"}},
        {{"--join"}, {"ch3/0000000.png"}},
        {{"--archive", "cbz"}, {"ch3.cbz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "plain" : c.options.front());
        TempDir out;
        fs::permissions(out.path(), fs::perms::all);
        std::vector<std::string> args{"-o", out.path().string(), "-r", "-n", "0", "-f", "png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(in / "book");
        const Outcome o = cut(args, "setpriv --reuid=65534 --regid=65534 --clear-groups");
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("qelvar-cut: " + in / "book/ch1/p2.ppm" + ": "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("qelvar-cut: " + in / "book/ch2" + ": "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("Permission denied"), std::string::npos) << o.err;
        std::vector<std::string> written;
        for (const auto& [name, bytes] : filesUnder(out.path())) written.push_back(name);
        EXPECT_EQ(written, c.written);
    }
}

// Two sources that would be written to one place are refused at the start,
// naming both, and nothing is written: a loose picture and a folder whose
// archives share a name, and folders of two trees that share a name.
TEST(QelvarCut, SourcesWrittenToOnePlaceAreRefusedAtTheStart) {
    TempDir in, out;
    std::filesystem::create_directories(in / "src/ch1");
    std::filesystem::create_directories(in / "a/ch1");
    std::filesystem::create_directories(in / "b/ch1");
    for (const char* page : {"src/ch1.ppm", "src/ch1/p1.ppm", "a/ch1/p1.ppm", "b/ch1/p2.ppm"})
        writeCoordinatePpm(in / page, 10, 10);
    const std::string dest = out / "ko";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // The folder's own pictures are named after it (src.cbz); the loose one after itself.
        {{"--archive", "cbz", in / "src/ch1.ppm", in / "src"},
         in / "src/ch1.ppm" + " and " + in / "src/ch1" + " would both be written to " + dest + "/ch1.cbz"},
        {{in / "a", in / "b"}, in / "a/ch1" + " and " + in / "b/ch1" + " would both be written to " + dest + "/ch1"},
        {{"--join", in / "a", in / "b"},
         in / "a/ch1" + " and " + in / "b/ch1" + " would both be written to " + dest + "/ch1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-o", dest, "-r", "-n", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = cut(args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(o.err, "qelvar-cut: " + c.message + "\n");
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(dest));
    }
    // Folders of one name from one tree are one batch, as ever.
    const Outcome o = cut({"-o", dest, "-r", "-n", "0", in / "a"});
    EXPECT_EQ(o.status, 0) << o.err;
}

// A stop signal that comes before the run has begun (here one pending as the
// program starts, blocked by its parent) stops it as one during the run does.
TEST(QelvarCut, SignalBeforeTheRunStopsIt) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 10, 10);
    std::vector<std::string> args{QELVAR_CUT, "-o", out.path().string(), "-r", in.path().string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        ::kill(::getpid(), SIGTERM);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::execv(QELVAR_CUT, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(lines, "已停止\n任务结束\n");
    EXPECT_EQ(out.files(), std::vector<std::string>{});
}

// A JPEG flaw that costs no pixel cuts, with a line on stderr; one that
// leaves pixels guessed fails the picture in libjpeg's words.
TEST(QelvarCut, JpegFlawsAreSaidOrFailThePicture) {
    TempDir in, out;
    std::vector<std::uint8_t> junk = qelvar::test::makeJpeg({});
    junk.insert(junk.end() - 2, 64, 0x55);
    std::vector<std::uint8_t> stray = qelvar::test::makeJpeg({});
    stray.insert(stray.begin() + long(stray.size() * 3 / 4), {0xFF, 0xD3});
    std::ofstream(in / "junk.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(junk.data()), long(junk.size()));
    std::ofstream(in / "stray.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(stray.data()), long(stray.size()));
    Outcome o = cut({"-o", out.path().string(), "-n", "1", in / "junk.jpg"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.rfind("qelvar-cut: " + in / "junk.jpg: Corrupt JPEG data: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("extraneous bytes before marker 0xd9\n"), std::string::npos) << o.err;
    for (const char* lossless : {"", "--lossless"}) {
        std::vector<std::string> args{"-o", out / "stray", "-n", "1", in / "stray.jpg"};
        if (*lossless) args.insert(args.begin(), lossless);
        o = cut(args);
        EXPECT_EQ(o.status, 1) << lossless;
        EXPECT_EQ(o.err, "qelvar-cut: " + in / "stray.jpg" +
                             ": corrupt data: Corrupt JPEG data: premature end of data segment\n")
            << lossless;
    }
}

// --pyramid and its settings: what does not go with a pyramid is refused
// before anything is written, naming the option.
TEST(QelvarCut, PyramidOptionsAreCheckedFirst) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 10, 10);
    const std::string dest = out / "new folder";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--pyramid", "gmaps"}, "--pyramid takes dz, iiif, iiif3, zoomify or xyz"},
        {{"--tile-size", "256"}, "give --pyramid KIND with them"},
        {{"--iiif-id", "https://example.org/iiif"}, "give --pyramid KIND with them"},
        {{"--pyramid", "dz", "--tile-size", "8"}, "--tile-size takes a whole number from 16 to 8192"},
        {{"--pyramid", "dz", "--grid", "2x2"}, "--pyramid makes tiles of the whole picture"},
        {{"--pyramid", "dz", "-n", "3"}, "--pyramid makes tiles of the whole picture"},
        {{"--pyramid", "iiif", "-f", "png"}, "--pyramid iiif writes JPEG tiles: give -f jpg"},
        {{"--pyramid", "zoomify", "--overlap", "2"}, "only DeepZoom tiles overlap"},
        {{"--pyramid", "dz", "--tile-size", "64", "--overlap", "64"}, "by less than the tile size"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-o", dest};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in / "p.ppm");
        const Outcome o = cut(args);
        EXPECT_EQ(o.status, 2) << c.message << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(dest)) << c.message;
    }
}

// The options of spreads and borders: checked before anything is written,
// then a spread trimmed and split, read right to left.
TEST(QelvarCut, SpreadsAndBordersOptions) {
    TempDir in, out;
    qelvar::kit::Picture spread;
    ASSERT_TRUE(spread.create(60, 20, 24));
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 60; ++x) {
            const bool border = x < 3 || x >= 57 || y < 2 || y >= 18;
            std::uint8_t* p = spread.row(y) + 3 * x;
            p[0] = border ? 255 : std::uint8_t(x);
            p[1] = border ? 255 : std::uint8_t(y);
            p[2] = border ? 255 : 100;
        }
    qelvar::kit::Error error;
    ASSERT_TRUE(qelvar::kit::save(spread, in / "s.png", qelvar::kit::Format::Png, error));
    const std::string dest = out / "new folder";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--split-spreads=0"}, "--split-spreads takes a ratio from 0.1 to 10"},
        {{"--split-spreads=1,5"}, "--split-spreads takes a ratio from 0.1 to 10"},
        {{"--trim=300"}, "--trim takes a tolerance from 0 to 255"},
        {{"--trim-margin", "4"}, "give --trim with it"},
        {{"--keep-spreads"}, "give --split-spreads with it"},
        {{"--split-spreads", "--keep-name", "-n", "0"}, "it does not go with --split-spreads"},
        {{"--trim", "--pyramid", "dz"}, "it does not go with --split-spreads or --trim"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args{"-o", dest};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in / "s.png");
        const Outcome o = cut(args);
        EXPECT_EQ(o.status, 2) << c.message << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(dest)) << c.message;
    }
    const Outcome o =
        cut({"-o", out / "pages", "-f", "png", "-n", "0", "--trim", "--split-spreads=1.5", "--reverse", in / "s.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Trimmed to 54 × 16, split at column 30 of the picture: the right half first.
    for (const auto& [name, left] : {std::pair{"0000000.png", 30u}, std::pair{"0000001.png", 3u}}) {
        qelvar::kit::Picture half;
        ASSERT_TRUE(qelvar::kit::load(half, out / (std::string("pages/") + name))) << name;
        EXPECT_EQ(half.width(), 27u);
        EXPECT_EQ(half.height(), 16u);
        EXPECT_EQ(half.pixel(0, 0), (qelvar::kit::Rgba{std::uint8_t(left), 2, 100, 255})) << name;
    }
    const Outcome help = cut({"--help"});
    for (const char* option : {"--split-spreads[=RATIO]", "--keep-spreads", "--trim[=TOL]", "--trim-margin N"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A pyramid a picture under -r, named as the picture's pieces would be:
// DeepZoom of 254-pixel tiles overlapping by 1 unless told otherwise, and an
// IIIF identifier under the base given.
TEST(QelvarCut, PyramidsFollowTheNamesAndFolders) {
    TempDir in, out;
    std::filesystem::create_directories(in / "book/ch1");
    writeCoordinatePpm(in / "book/ch1/a.ppm", 600, 300);
    writeCoordinatePpm(in / "b.ppm", 100, 80);
    const Outcome dz = cut({"-o", out / "dz", "-r", "--pyramid", "dz", in / "b.ppm", in / "book"});
    ASSERT_EQ(dz.status, 0) << dz.err;
    EXPECT_EQ(std::count(dz.out.begin(), dz.out.end(), '\n'), 3);  // one line a picture, and the end
    std::ifstream dzi(out / "dz/ch1/00000.dzi");
    const std::string text((std::istreambuf_iterator<char>(dzi)), {});
    EXPECT_NE(text.find("Overlap=\"1\" TileSize=\"254\""), std::string::npos) << text;
    qelvar::kit::Picture tile;
    ASSERT_TRUE(load(tile, out / "dz/ch1/00000_files/10/2_0.jpg"));
    EXPECT_EQ(tile.width(), 600u - 508u + 1u);
    EXPECT_TRUE(std::filesystem::exists(out / "dz/00000_files/0/0_0.jpg"));

    const Outcome iiif = cut({"-o", out / "iiif", "--keep-name", "--pyramid", "iiif3", "--iiif-id",
                              "https://example.org/iiif/", in / "b.ppm"});
    ASSERT_EQ(iiif.status, 0) << iiif.err;
    std::ifstream info(out / "iiif/b/info.json");
    const std::string json((std::istreambuf_iterator<char>(info)), {});
    EXPECT_NE(json.find("\"id\": \"https://example.org/iiif/b\""), std::string::npos) << json;
    EXPECT_TRUE(std::filesystem::exists(out / "iiif/b/full/max/0/default.jpg"));
}

// Chapter archives given as pictures, and a folder's archive named after it.
TEST(QelvarCut, ChapterArchivesAreBatchesAndFoldersArchivesTakeTheirNames) {
    TempDir in, out;
    std::filesystem::create_directories(in / "ch1/pages");
    writeCoordinatePpm(in / "ch1/p1.ppm", 8, 6);
    writeCoordinatePpm(in / "ch1/pages/p2.ppm", 8, 6);
    ASSERT_EQ(std::system(("cd " + quoted(in / "ch1") + " && zip -q -r ../ch2.cbz p1.ppm pages").c_str()), 0);
    const std::string damaged = std::string(QELVAR_TEST_DATA_DIR) + "/archives/bad-encrypted.cbz";

    const Outcome loose = cut({"-o", out / "loose", "-f", "png", in / "ch2.cbz", damaged});
    EXPECT_EQ(loose.status, 1);
    EXPECT_EQ(loose.out,
              "转换第0张图片第1部份成功\n转换第0张图片第2部份成功\n转换第1张图片第1部份成功\n"
              "转换第1张图片第2部份成功\n转换第ID:2张图片失败\n任务结束\n");
    EXPECT_EQ(loose.err, "qelvar-cut: " + damaged + ": the archive is encrypted\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "loose/ch2/0000000.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "loose/ch2/0000101.png"));
    EXPECT_FALSE(std::filesystem::exists(out / "loose/bad-encrypted"));

    // -r ch1/ --archive: the pictures at the top of ch1 and a chapter archive, each an archive of its name.
    const Outcome archived =
        cut({"-o", out / "cbz", "-f", "png", "-r", "--archive", "cbz", in / "ch1/", in / "ch2.cbz"});
    EXPECT_EQ(archived.status, 0) << archived.err;
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(out / "cbz")) written.push_back(e.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"ch1.cbz", "ch2.cbz", "pages.cbz"}));
}

// Hand lines from the command line: --cuts-at for every picture, a cuts file
// for the pictures it lists (paths relative to the file, comments, blank
// lines, a byte order mark and Windows line ends taken), a bad file refused
// with every bad line named before anything is written.
TEST(QelvarCut, CutsFilesAndCutsAt) {
    TempDir in, out;
    std::filesystem::create_directories(in / "pages");
    writeCoordinatePpm(in / "pages/a.ppm", 10, 100);
    writeCoordinatePpm(in / "pages/b.ppm", 10, 60);
    const auto heights = [](const std::filesystem::path& folder) {
        std::string text;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            qelvar::kit::Picture piece;
            EXPECT_TRUE(load(piece, e.path().string()));
            text += e.path().filename().string() + ":" + std::to_string(piece.height()) + " ";
        }
        std::vector<std::string> sorted;
        std::istringstream words(text);
        for (std::string w; words >> w;) sorted.push_back(w);
        std::sort(sorted.begin(), sorted.end());
        text.clear();
        for (const std::string& w : sorted) text += w + " ";
        return text;
    };
    const struct {
        const char* name;
        std::string file;  // none: no --cuts-file
        std::vector<std::string> options;
        int status;
        std::string pieces;  // name:height of each piece, or what stderr says
    } cases[] = {
        {"a file, relative paths, comments, blank lines, -n for the rest",
         "\xEF\xBB\xBF# lines placed by hand\r\n\r\npages/a.ppm\t70, 30\r\n",
         {"-n", "1"},
         0,
         "0000000.png:30 0000001.png:40 0000002.png:30 0000100.png:30 0000101.png:30 "},
        {"--cuts-at for the pictures the file leaves out",
         "pages/b.ppm\t10\n",
         {"--cuts-at", "50"},
         0,
         "0000000.png:50 0000001.png:50 0000100.png:10 0000101.png:50 "},
        {"a line outside fails that picture alone",
         "",
         {"--cuts-at", "80"},
         1,
         "the cut line at 80 lies outside the picture's 60 rows"},
        {"no tab", "pages/a.ppm 10\n", {}, 2, "lines.tsv:1: no tab between the picture and its lines"},
        {"a bad number",
         "# ok\npages/a.ppm\t10,1e3\n",
         {},
         2,
         "lines.tsv:2: \"1e3\" is no position: a whole number above 0 is wanted"},
        {"zero", "pages/a.ppm\t0\n", {}, 2, "lines.tsv:1: \"0\" is no position"},
        {"a negative number", "pages/a.ppm\t-5\n", {}, 2, "lines.tsv:1: \"-5\" is no position"},
        {"no positions", "pages/a.ppm\t\n", {}, 2, "lines.tsv:1: no positions"},
        {"a trailing comma", "pages/a.ppm\t5,\n", {}, 2, "lines.tsv:1: a position is missing after the last comma"},
        {"a missing picture", "pages/gone.ppm\t5\n", {}, 2, "lines.tsv:1: no picture at "},
        {"a picture twice", "pages/a.ppm\t5\n./pages/a.ppm\t6\n", {}, 2, "lines.tsv:2: "},
        {"--cuts-at with -n", "", {"--cuts-at", "5", "-n", "2"}, 2, "--cuts-at takes the place of -n"},
        {"--cuts-at with a bad number", "", {"--cuts-at", "5,x"}, 2, "--cuts-at 5,x: \"x\" is no position"},
        {"--cuts-file with --join", "pages/a.ppm\t5\n", {"--join"}, 2, "--cuts-file names pictures"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path dest = out / std::to_string(run++);
        std::vector<std::string> args = {"-o", dest, "-f", "png"};
        if (!c.file.empty()) {
            std::ofstream(in / "lines.tsv", std::ios::binary) << c.file;
            args.insert(args.end(), {"--cuts-file", in / "lines.tsv"});
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {in / "pages/a.ppm", in / "pages/b.ppm"});
        const Outcome o = cut(args);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.status == 0)
            EXPECT_EQ(heights(dest), c.pieces) << o.err;
        else
            EXPECT_NE(o.err.find(c.pieces), std::string::npos) << o.err;
        if (c.status == 2) EXPECT_FALSE(std::filesystem::exists(dest) && !std::filesystem::is_empty(dest));
    }
}
