#include "engine/plan/RunPlan.h"

#include "engine/plan/FolderTree.h"
#include "engine/plan/NaturalOrder.h"
#include "engine/plan/PlannedNames.h"

#include "EngineTestUtils.h"

#include <set>

using namespace qelvar;
using qelvar::test::ListSource;

namespace {

// A list whose rows name folders of a tree, as a recursive walk gives them.
class FolderList : public ListSource {
public:
    std::vector<std::string> folders;
    std::string rowFolder(int row) override { return folders.at(std::size_t(row)); }
};

}  // namespace

TEST(RunPlan, SharesCoverTheListOnceInOrder) {
    const struct {
        std::int64_t units, count;
        std::vector<UnitRange> shares;
    } cases[] = {
        {7, 3, {{0, 2}, {2, 4}, {4, 7}}},
        {2, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},  // more shares than pictures: some get none
        {5, 1, {{0, 5}}},
        {0, 2, {{0, 0}, {0, 0}}},
    };
    for (const auto& c : cases)
        for (std::int64_t k = 1; k <= c.count; ++k) {
            const UnitRange share = ShareOf(c.units, k, c.count);
            EXPECT_EQ(share.first, c.shares[std::size_t(k - 1)].first) << c.units << " in " << c.count << ", " << k;
            EXPECT_EQ(share.end, c.shares[std::size_t(k - 1)].end) << c.units << " in " << c.count << ", " << k;
        }
}

TEST(RunPlan, EachFolderIsABatchNumberedAgain) {
    FolderList rows;
    rows.rows = std::vector<std::string>(16, "p.ppm");
    rows.folders = {"",    "",    "ch1", "ch1", "ch1", "ch1", "ch1", "ch1",
                    "ch1", "ch1", "ch1", "ch1", "ch1", "ch2", "",    "ch1"};
    CutJob job;
    job.destFolder = "/out";
    job.firstNumber = 99990;
    const RunPlan plan(job, rows);
    ASSERT_EQ(plan.batches().size(), 3u);
    // Batch by batch: a folder's rows stay together wherever they stand in the list.
    EXPECT_EQ(plan.order(), (std::vector<int>{0, 1, 14, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 13}));
    EXPECT_EQ(plan.pictureNumber(14), 99992);
    EXPECT_EQ(plan.pictureNumber(2), 99990);  // again from the first number
    EXPECT_EQ(plan.pictureNumber(15), 100001);
    EXPECT_EQ(plan.pictureNumber(13), 99990);
    EXPECT_EQ(plan.folderOf(0), "/out");
    EXPECT_EQ(plan.folderOf(5), "/out/ch1");
    EXPECT_EQ(plan.folderOf(13), "/out/ch2");
    // A field as wide as its own batch needs: ch1's twelve pictures reach 100001.
    EXPECT_EQ(plan.batchOf(2).widths.picture, 6u);
    EXPECT_EQ(plan.batchOf(0).widths.picture, 5u);
    // Rows added while the run goes on come after, in the last row's batch.
    EXPECT_EQ(plan.rowToCut(16), 16);
    EXPECT_EQ(plan.folderOf(16), "/out/ch1");
    EXPECT_EQ(plan.pictureNumber(16), 100002);
}

TEST(RunPlan, SharesOfPicturesOrOfJoinedBatches) {
    FolderList rows;
    rows.rows = std::vector<std::string>(6, "p.ppm");
    rows.folders = {"a", "a", "a", "a", "b", "c"};
    CutJob job;
    job.shardCount = 2;
    const struct {
        bool join;
        int index;
        std::vector<int> order;
    } cases[] = {
        {false, 1, {0, 1, 2}},
        {false, 2, {3, 4, 5}},    // three pictures each, across the folders
        {true, 1, {0, 1, 2, 3}},  // chapters: the long chapter a stays whole
        {true, 2, {4, 5}},        // then b and c
    };
    for (const auto& c : cases) {
        job.join = c.join;
        job.shardIndex = c.index;
        const RunPlan plan(job, rows);
        EXPECT_EQ(plan.order(), c.order) << c.join << " " << c.index;
        EXPECT_EQ(plan.rowToCut(c.order.size()), -1) << "a share never takes rows added later";
    }
    EXPECT_EQ(RunPlan(job, rows).pictureNumber(4), 0);  // b's first picture, whichever share cuts it
}

TEST(FolderTree, NaturalOrderCountsAsPeopleDo) {
    const std::vector<std::string> sorted = {"",      "01",    "1",      "2",      "10",         "a",        "B",
                                             "Page2", "page2", "page2a", "page10", "page10.png", "page010b", "z"};
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(NaturalLess(sorted[i], sorted[j]), i < j) << '"' << sorted[i] << "\" vs \"" << sorted[j] << '"';
}

TEST(FolderTree, FilesBeforeSubfoldersEachInNaturalOrder) {
    test::TempDir root;
    namespace fs = std::filesystem;
    for (const char* folder : {"ch10", "ch2/extra", ".thumbnails", "empty"}) fs::create_directories(root / folder);
    for (const char* file : {"p10.png", "p9.png", ".hidden.png", "ch10/1.png", "ch2/10.png", "ch2/9.png", "ch2/extra/a",
                             ".thumbnails/t.png"})
        std::ofstream(root / file) << "x";
    fs::create_directory_symlink(root / "ch2", root / "loop");  // a link to a folder is not followed
    fs::create_symlink(root / "p9.png", root / "p11.png");      // a link to a file is
    std::vector<std::pair<std::string, std::string>> found;
    for (const TreeFile& f : FilesUnder(root.path().string()))
        found.emplace_back(f.path.substr(root.path().string().size() + 1), f.folder);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"p9.png", ""},
                                                                       {"p10.png", ""},
                                                                       {"p11.png", ""},
                                                                       {"ch2/9.png", "ch2"},
                                                                       {"ch2/10.png", "ch2"},
                                                                       {"ch2/extra/a", "ch2/extra"},
                                                                       {"ch10/1.png", "ch10"}}));
}

// Each batch's pieces in its own folder under the destination, made for it.
TEST(RunPlan, WorkerWritesEachBatchToItsFolder) {
    test::TempDir in, out;
    test::writeCoordinatePpm(in / "a.ppm", 4, 4);
    FolderList rows;
    rows.rows = {in / "a.ppm", in / "a.ppm", in / "a.ppm", in / "a.ppm"};
    rows.folders = {"", "vol1/ch1", "vol1/ch1", ""};
    CutJob job;
    job.cutCount = 0;
    job.format = OutputFormat::Bmp;
    job.destFolder = out.path().string();
    const test::RecordingSink sink = test::runJob(job, rows, 2);
    EXPECT_FALSE(sink.report.anyFailure());
    EXPECT_EQ(out.files(), (std::vector<std::string>{"0000000.bmp", "0000100.bmp", "vol1"}));
    EXPECT_TRUE(std::filesystem::exists(out / "vol1/ch1/0000000.bmp"));
    EXPECT_TRUE(std::filesystem::exists(out / "vol1/ch1/0000100.bmp"));
    // Batch by batch, each line naming the picture's row.
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{"转换第0张图片第1部份成功", "转换第3张图片第1部份成功",
                                        "转换第1张图片第1部份成功", "转换第2张图片第1部份成功", "任务结束"}));
}

// Before a run, the names it will write are foreseen from the pictures'
// sizes: exactly the files the run then writes, batch folders, shares and
// archives included, so the window's question counts the right files.
TEST(PlannedNames, AreTheFilesTheRunWrites) {
    test::TempDir in;
    const struct {
        const char* name;
        int width, height;
        const char* folder;
    } pictures[] = {{"a.ppm", 10, 30, ""}, {"b.ppm", 12, 50, "ch1"}, {"c.ppm", 8, 20, "ch1"}, {"d.ppm", 9, 9, ""}};
    FolderList rows;
    std::vector<PlannedPicture> planned;
    for (const auto& p : pictures) {
        test::writeCoordinatePpm(in / p.name, p.width, p.height);
        rows.rows.push_back(in / p.name);
        rows.folders.push_back(p.folder);
        planned.push_back({in / p.name, std::uint32_t(p.width), std::uint32_t(p.height), p.folder});
    }
    const struct {
        const char* name;
        void (*set)(CutJob&);
    } jobs[] = {
        {"bands", [](CutJob& j) { j.cutCount = 2; }},
        {"piece size", [](CutJob& j) { j.pieceSize = 7, j.prefix = "v"; }},
        {"grid", [](CutJob& j) { j.gridColumns = 2, j.gridRows = 2, j.firstNumber = 98; }},
        {"share", [](CutJob& j) { j.cutCount = 1, j.shardIndex = 2, j.shardCount = 2; }},
        {"archive", [](CutJob& j) { j.cutCount = 1, j.archive = ArchiveKind::Zip; }},
        // Each folder's pages as one picture, the wider page box-shrunk to the narrower.
        {"joined", [](CutJob& j) { j.join = true, j.pieceSize = 16; }},
        {"joined columns, shrunk",
         [](CutJob& j) {
             j.join = true, j.direction = CutDirection::Vertical, j.cutCount = 2;
             j.shrinkEnabled = true, j.shrinkBy = ShrinkBy::Height, j.shrinkSize = 15;
         }},
    };
    for (const auto& c : jobs) {
        SCOPED_TRACE(c.name);
        test::TempDir out;
        CutJob job;
        job.format = OutputFormat::Bmp;
        job.destFolder = out.path().string();
        c.set(job);
        test::RecordingSink sink;
        CutWorker(job, rows, sink, 1).run();
        ASSERT_TRUE(sink.reasons.empty()) << sink.reasons.front();
        std::set<std::string> written;
        for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
            if (e.is_regular_file()) written.insert(e.path().string());
        const std::vector<std::string> paths = PlannedOutputPaths(job, planned);
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), written);
        EXPECT_EQ(paths.size(), written.size());  // each once
        // A second run into the same folder finds every one of them there.
        EXPECT_EQ(ExistingOutputPaths(job, planned), paths);
    }
}

// A picture of 101 pieces or more numbers its pieces with three digits, in
// the plan as on disk.
TEST(PlannedNames, WidenThePieceNumberAsTheRunDoes) {
    test::TempDir in, out;
    test::writeCoordinatePpm(in / "tall.ppm", 3, 101);
    FolderList rows;
    rows.rows.push_back(in / "tall.ppm");
    rows.folders.push_back("");
    CutJob job;
    job.format = OutputFormat::Bmp;
    job.destFolder = out.path().string();
    job.pieceSize = 1;
    test::RecordingSink sink;
    CutWorker(job, rows, sink, 1).run();
    ASSERT_TRUE(sink.reasons.empty()) << sink.reasons.front();
    std::set<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) written.insert(e.path().string());
    ASSERT_EQ(written.size(), 101u);
    EXPECT_TRUE(written.contains(out / "00000100.bmp")) << *written.rbegin();
    const std::vector<std::string> paths = PlannedOutputPaths(job, {{in / "tall.ppm", 3, 101, ""}});
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), written);
}

// Two planned pieces of one path are one file already there, not two, for
// the question asked before replacing them.
TEST(PlannedNames, OnePathPlannedTwiceIsCountedOnce) {
    test::TempDir out;
    const struct {
        const char* what;
        std::vector<PlannedPicture> pictures;
        void (*set)(CutJob&);
        const char* file;
    } cases[] = {
        {"keep-name x.png and x.bmp as PNG",
         {{"/in/x.png", 4, 4, ""}, {"/in/x.bmp", 4, 4, ""}},
         [](CutJob& j) { j.naming = NamingMode::KeepName, j.format = OutputFormat::Png, j.cutCount = 0; },
         "x.png"},
        {"a loose ch1.png and a folder ch1 archived",
         {{"/in/ch1.png", 4, 4, ""}, {"/in/ch1/p.png", 4, 4, "ch1"}},
         [](CutJob& j) { j.archive = ArchiveKind::Cbz, j.format = OutputFormat::Png; },
         "ch1.cbz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CutJob job;
        job.destFolder = out.path().string();
        c.set(job);
        std::ofstream(out / c.file) << "there";
        const std::vector<std::string> planned = PlannedOutputPaths(job, c.pictures);
        ASSERT_EQ(std::count(planned.begin(), planned.end(), out / c.file), 2);
        EXPECT_EQ(ExistingOutputPaths(job, c.pictures), std::vector<std::string>{out / c.file});
    }
}
