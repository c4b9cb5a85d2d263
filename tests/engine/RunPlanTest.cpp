#include "engine/RunPlan.h"

#include "EngineTestUtils.h"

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
    rows.rows = std::vector<std::string>(15, "p.ppm");
    rows.folders = {"", "", "ch1", "ch1", "ch1", "ch1", "ch1", "ch1", "ch1", "ch1", "ch1", "ch1", "ch1", "ch2", ""};
    CutJob job;
    job.destFolder = "/out";
    job.firstNumber = 7;
    const RunPlan plan(job, rows);
    ASSERT_EQ(plan.batches().size(), 4u);
    EXPECT_EQ(plan.pictureNumber(1), 8);
    EXPECT_EQ(plan.pictureNumber(2), 7);  // again from the first number
    EXPECT_EQ(plan.pictureNumber(12), 17);
    EXPECT_EQ(plan.folderOf(0), "/out");
    EXPECT_EQ(plan.folderOf(5), "/out/ch1");
    EXPECT_EQ(plan.folderOf(13), "/out/ch2");
    // A field as wide as its own batch needs: 7 + 11 pictures is 18, still 5 digits.
    EXPECT_EQ(plan.batchOf(12).widths.picture, 5u);
    EXPECT_EQ(plan.batchIndexOf(14), 3);
    EXPECT_EQ(plan.batchIndexOf(20), 3);  // rows added later join the last batch
    EXPECT_EQ(plan.rowsInShare(), 15);
}

TEST(RunPlan, SharesOfPicturesOrOfJoinedBatches) {
    FolderList rows;
    rows.rows = std::vector<std::string>(6, "p.ppm");
    rows.folders = {"a", "a", "a", "a", "b", "c"};
    CutJob job;
    job.shardCount = 2;
    const struct {
        bool join;
        int index, first, end;
    } cases[] = {
        {false, 1, 0, 3},
        {false, 2, 3, 6},  // three pictures each, across the folders
        {true, 1, 0, 4},   // chapters: the long chapter a stays whole
        {true, 2, 4, 6},   // then b and c
    };
    for (const auto& c : cases) {
        job.join = c.join;
        job.shardIndex = c.index;
        const RunPlan plan(job, rows);
        EXPECT_EQ(plan.shareFirstRow(), c.first) << c.join << " " << c.index;
        EXPECT_EQ(plan.shareEndRow(), c.end) << c.join << " " << c.index;
        EXPECT_EQ(plan.rowsInShare(), c.end - c.first) << c.join << " " << c.index;
    }
    EXPECT_EQ(RunPlan(job, rows).pictureNumber(4), 0);  // b's first picture, whichever share cuts it
}
