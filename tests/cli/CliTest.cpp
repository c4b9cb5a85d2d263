#include "engine/EngineTestUtils.h"

#include "engine/kit/Picture.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>

using qelvar::test::TempDir;
using qelvar::test::writeCoordinatePpm;

namespace {

struct Outcome {
    int status = -1;
    std::string out;   // stdout
    std::string err;   // stderr
};

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs qelvar-cut with the arguments (each quoted for the test's own shell).
Outcome cut(const std::vector<std::string>& args) {
    TempDir errFolder;
    const std::string errFile = errFolder / "stderr";
    std::string command = QELVAR_CUT;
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
    const struct { std::vector<std::string> args; std::string message; } cases[] = {
        {{in / "p.ppm"}, "没有设定保存路径!"},
        {{"-o", dest, "-q", "0", in / "p.ppm"}, "图片质量设置不对!"},
        {{"-o", dest, "-n", "2001", in / "p.ppm"}, "请输入一个介于 0 和 2000 之间的整数。"},
        {{"-o", dest, "-n", "x", in / "p.ppm"}, "请输入一个整数。"},
        {{"-o", dest, "--keep-name", in / "p.ppm"}, "文件名不变时刀数必须为0!"},
        {{"-o", dest, "-f", "tiff", in / "p.ppm"}, "unknown format"},
        {{"-o", dest, "--frobnicate", in / "p.ppm"}, "unknown option '--frobnicate'"},
        {{"-o", dest, "-pic.jpg"}, "unknown option '-p' in '-pic.jpg'"},
        {{"-o", dest, "--shrink-width", "-3", in / "p.ppm"}, "shrink size"},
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
        EXPECT_EQ(o.err, "前缀不能含有路径分隔符(/或\\)，也不能是.或..!\n") << prefix;
        EXPECT_EQ(out.files(), std::vector<std::string>{}) << prefix;
        EXPECT_EQ(in.files(), std::vector<std::string>{"p.ppm"}) << prefix;
    }
    // The quality is only a JPEG setting.
    for (const char* quality : {"0", "101", "x"}) {
        const Outcome o = cut({"-o", dest, "-f", "png", "-q", quality, in / "p.ppm"});
        EXPECT_EQ(o.status, 0) << quality << ": " << o.err;
        EXPECT_EQ(o.out, "转换第0张图片第1部份成功\n转换第0张图片第2部份成功\n任务结束\n");
    }
    // A destination the system will not even look at is refused with its reason.
    std::filesystem::create_directory_symlink("loop", out / "loop");
    const Outcome looped = cut({"-o", out / "loop/sub", in / "p.ppm"});
    EXPECT_EQ(looped.status, 2);
    EXPECT_EQ(looped.err, "保存路径无法使用!\n" + out / "loop/sub: Too many levels of symbolic links\n");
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
    std::filesystem::create_directories(out / "0000300.bmp");   // the piece cannot take this name
    const Outcome o = cut({"-o", out.path().string(), "-n", "0", "-f", "bmp", in / "notes.jpg",
                           in / "cut short.ppm", in / "missing.png", in / "good.ppm"});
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
    EXPECT_GE(reasons.size(), 3u) << o.err;   // a missing file is not told like a text file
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
    EXPECT_EQ(o.out, "转换第0张图片第1部份成功\n转换第0张图片第2部份成功\n转换第ID:1张图片失败\n"
                     "转换第2张图片第1部份成功\n转换第2张图片第2部份成功\n任务结束\n");
    EXPECT_EQ(o.err.rfind("qelvar-cut: " + in / "missing.png: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    qelvar::kit::Picture piece;
    ASSERT_TRUE(piece.load(dest + "/页 0000000.png")) << piece.lastError();
    EXPECT_EQ(piece.width(), 15u);
    EXPECT_EQ(piece.pixel(0, 0).g, 15);  // the right-hand column comes first

    o = cut({"-o", dest, "-n", "0", "--keep-name", "-f", "bmp", "-j", "1", folder + "/第一 张.ppm"});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "第一 张.bmp\n转换第0张图片第1部份成功\n任务结束\n");
    EXPECT_TRUE(piece.load(dest + "/第一 张.bmp", qelvar::kit::Format::Bmp));
}

TEST(QelvarCut, WebpPiecesTakeTheQualityAndFailPastTheSizeLimit) {
    TempDir in, out;
    writeCoordinatePpm(in / "p.ppm", 40, 30);
    writeCoordinatePpm(in / "wide.ppm", 16384, 2);
    const std::string dest = out / "pieces";
    qelvar::kit::Picture source, piece;
    ASSERT_TRUE(source.load(in / "p.ppm"));

    Outcome o = cut({"-o", dest, "-n", "1", "-f", "webp", "-q", "100", "--prefix", "exact", in / "p.ppm"});
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_TRUE(piece.load(dest + "/exact0000001.webp", qelvar::kit::Format::Webp)) << piece.lastError();
    ASSERT_EQ(piece.height(), 15u);
    for (std::uint32_t y = 0; y < 15; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) ASSERT_EQ(piece.pixel(x, y), source.pixel(x, y + 15)) << x << "," << y;

    o = cut({"-o", dest, "-n", "0", "-f", "webp", "-q", "90", "--prefix", "lossy", in / "p.ppm"});
    EXPECT_EQ(o.status, 0) << o.out;
    ASSERT_TRUE(piece.load(dest + "/lossy0000000.webp")) << piece.lastError();
    // The chunk after the file header names the coding: VP8L lossless, "VP8 " lossy.
    auto chunk = [&](const std::string& name) {
        std::ifstream file(dest + "/" + name, std::ios::binary);
        std::string head(16, '\0');
        file.read(head.data(), 16);
        return head.substr(12);
    };
    EXPECT_EQ(chunk("exact0000001.webp"), "VP8L");
    EXPECT_EQ(chunk("lossy0000000.webp"), "VP8 ");

    o = cut({"-o", dest, "-n", "0", "-f", "webp", "--prefix", "wide", in / "wide.ppm"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "保存第0张图片失败\n任务结束\n");
    for (const auto& entry : std::filesystem::directory_iterator(dest))
        EXPECT_EQ(entry.path().filename().string().rfind("wide", 0), std::string::npos) << entry.path();
}

// The profile of the source, read back from each piece by tools that share no
// code with ours: Pillow for JPEG, PNG and WebP, ImageMagick for JP2.
TEST(QelvarCut, PiecesCarryTheSourcesColourProfile) {
    TempDir out;
    const std::string data = QELVAR_TEST_DATA_DIR;
    const std::string expected = [&] {
        std::ifstream file(data + "/icc/profile.icc", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    ASSERT_GT(expected.size(), 128u);
    for (const char* format : {"jpg", "png", "webp", "jp2"}) {
        const std::string dest = out / format;
        const Outcome o = cut({"-o", dest, "-n", "1", "-f", format, data + "/icc/with-profile.jpg"});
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
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), expected) << format;
    }
}
