// Chapter archives as input: every kind a chapter comes in, its pages cut as
// pictures are, its ComicInfo.xml carried into the .cbz written, and hostile
// archives failing whole with their reason.
#include "EngineTestUtils.h"

#include "engine/kit/Archive.h"
#include "engine/kit/Files.h"
#include "engine/kit/Io.h"
#include "engine/source/ChapterArchive.h"
#include "engine/write/ComicInfo.h"

#include <archive.h>
#include <archive_entry.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace qelvar::test {
namespace {

const std::string kArchives = std::string(QELVAR_TEST_DATA_DIR) + "/archives/";

// A page whose pixel (x, y) is ((y + shade) mod 256, x mod 256, shade).
std::string pagePpm(int width, int height, int shade) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ppm += {char((y + shade) & 255), char(x & 255), char(shade)};
    return ppm;
}

enum class Kind { ZipStored, ZipDeflated, SevenZip, Tar };

// An archive of the entries, in the given order, written by libarchive.
void writeArchive(const std::string& path, Kind kind, const std::vector<std::pair<std::string, std::string>>& entries) {
    archive* a = archive_write_new();
    switch (kind) {
    case Kind::ZipStored:
        archive_write_set_format_zip(a);
        archive_write_set_options(a, "zip:compression=store");
        break;
    case Kind::ZipDeflated:
        archive_write_set_format_zip(a);
        archive_write_set_options(a, "zip:compression=deflate");
        break;
    case Kind::SevenZip: archive_write_set_format_7zip(a); break;
    case Kind::Tar: archive_write_set_format_ustar(a); break;
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& [name, data] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(data.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        ASSERT_EQ(archive_write_data(a, data.data(), data.size()), la_ssize_t(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// The rows a chapter stands for, as the command line and the window list them.
class ChapterList : public ListSource {
public:
    std::vector<std::string> folders;
    std::vector<std::string> notes;
    void add(const std::string& archivePath) { AddChapterRows(archivePath, {}, rows, folders, notes); }
    std::string rowFolder(int row) override { return folders.at(std::size_t(row)); }
};

std::vector<std::string> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry's data, by name, read back with the kit's own reader.
std::map<std::string, std::string> entriesOf(const std::string& path) {
    std::map<std::string, std::string> entries;
    kit::ArchiveReader reader;
    kit::Error error;
    EXPECT_TRUE(reader.open(path, error)) << error.detail;
    kit::ArchiveEntryHeader header;
    while (reader.next(header, error)) {
        std::string& data = entries[header.name];
        char buffer[4096];
        for (std::ptrdiff_t got;
             (got = reader.read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer, error)) > 0;)
            data.append(buffer, std::size_t(got));
    }
    EXPECT_FALSE(error.failed()) << error.detail;
    return entries;
}

CutJob bandsJob(const TempDir& out) {
    CutJob job;
    job.cutCount = 1;  // two bands a page
    job.format = OutputFormat::Png;
    job.destFolder = out.path().string();
    return job;
}

// The pages as written into each archive, in an order that is not the reading order.
const std::vector<std::pair<std::string, std::string>> kPages = {
    {"p10.ppm", pagePpm(12, 8, 100)},    {"p2.ppm", pagePpm(12, 8, 50)},    {"notes.txt", "not a page"},
    {"sub/p1.ppm", pagePpm(12, 8, 150)}, {".hidden.ppm", pagePpm(2, 2, 0)},
};
// Their reading order: natural order of the paths inside, the rest left out.
const std::vector<int> kShades = {50, 100, 150};

class EveryKind : public ::testing::TestWithParam<std::pair<Kind, const char*>> {};

TEST_P(EveryKind, PagesAreCutInNaturalOrderIntoTheChaptersFolderPixelForPixel) {
    TempDir in, out;
    const std::string path = in / (std::string("ch1") + GetParam().second);
    writeArchive(path, GetParam().first, kPages);
    ChapterList list;
    list.add(path);
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(list.folders, std::vector<std::string>(3, "ch1"));

    const RecordingSink sink = runJob(bandsJob(out), list, 2);
    EXPECT_FALSE(sink.report.anyFailure()) << testing::PrintToString(sink.reasons);
    const std::vector<std::string> pieces = filesUnder(out.path());
    ASSERT_EQ(pieces.size(), 6u) << testing::PrintToString(pieces);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].rfind("ch1/", 0), 0u) << pieces[i];
        kit::Picture piece;
        ASSERT_TRUE(kit::load(piece, (out.path() / pieces[i]).string())) << pieces[i];
        ASSERT_EQ(piece.width(), 12u);
        ASSERT_EQ(piece.height(), 4u);
        const int shade = kShades[i / 2], top = int(i % 2) * 4;
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 12; ++x)
                ASSERT_EQ(piece.pixel(x, y),
                          (kit::Rgba{std::uint8_t((int(y) + top + shade) & 255), std::uint8_t(x), std::uint8_t(shade)}))
                    << pieces[i] << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(ArchiveIn, EveryKind,
                         ::testing::Values(std::pair{Kind::ZipStored, ".cbz"}, std::pair{Kind::ZipDeflated, ".zip"},
                                           std::pair{Kind::SevenZip, ".cb7"}, std::pair{Kind::Tar, ".cbt"}),
                         [](const auto& info) { return std::string(info.param.second).substr(1); });

// A page larger than the block an entry is read in, read at offsets out of
// order as decoders that look back read it.
TEST(ArchiveIn, AnEntryIsReadAtAnyOffsetWithoutBeingHeldWhole) {
    TempDir in;
    std::string big(9u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 131 + (i >> 16)) & 255);
    const std::string path = in / "big.cbt";
    writeArchive(path, Kind::Tar, {{"pages/big.bin", big}});
    kit::InputFile file;
    kit::Error error;
    ASSERT_TRUE(file.open(path + "/pages/big.bin", error)) << error.detail;
    ASSERT_EQ(file.size(), big.size());
    for (const std::uint64_t offset :
         {std::uint64_t(8u << 20), std::uint64_t(100), std::uint64_t((4u << 20) - 3), std::uint64_t(big.size() - 10)}) {
        std::string got(64, '\0');
        const std::size_t n = file.readAt(offset, reinterpret_cast<std::uint8_t*>(got.data()), got.size());
        got.resize(n);
        EXPECT_EQ(got, big.substr(std::size_t(offset), 64)) << offset;
    }
    // A file's own path, a folder's and an entry that is not there are no entries.
    EXPECT_FALSE(kit::splitArchiveEntryPath(path).has_value());
    EXPECT_FALSE(kit::splitArchiveEntryPath(in.path().string() + "/pages/big.bin").has_value());
    kit::InputFile missing;
    EXPECT_FALSE(missing.open(path + "/pages/none.png", error));
}

// One failure line each, with its reason; nothing written for the chapter.
TEST(ArchiveIn, HostileArchivesFailWholeWithTheirReason) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"bad-damaged.cbz", "damaged archive: 001.ppm"},
        {"bad-encrypted.cbz", "the archive is encrypted"},
        {"bad-short.cbz", "wrong size"},
        {"bad-long.cbz", "wrong size"},
        {"bad-bomb.cbz", "(a zip bomb)"},
        {"bad-truncated.cbt", "Truncated tar archive"},
        {"bad-notanarchive.cbz", "not an archive that can be read"},
        {"bad-nopictures.cbz", "no pictures in the archive"},
    };
    for (const auto& c : cases) {
        TempDir out;
        ChapterList list;
        list.add(kArchives + c.file);
        ASSERT_EQ(list.rows, std::vector<std::string>{kArchives + c.file}) << c.file;
        CutJob job = bandsJob(out);
        for (const ArchiveKind archive : {ArchiveKind::None, ArchiveKind::Cbz}) {
            job.archive = archive;
            const RecordingSink sink = runJob(job, list);
            // An archive batch also says its archive is not written, as any failing batch does.
            ASSERT_EQ(sink.reasons.size(), archive == ArchiveKind::None ? 1u : 2u) << c.file;
            EXPECT_NE(sink.reasons[0].find(c.reason), std::string::npos) << c.file << ": " << sink.reasons[0];
            EXPECT_EQ(sink.report.picturesFailed, 1) << c.file;
            EXPECT_TRUE(filesUnder(out.path()).empty()) << c.file;
        }
    }
}

TEST(ArchiveIn, NestedArchivesAndOtherSystemsFilesAreLeftOutWithALine) {
    ChapterList list;
    list.add(kArchives + "odd-nested.cbz");
    EXPECT_EQ(list.rows, std::vector<std::string>{kit::archiveEntryPath(kArchives + "odd-nested.cbz", "001.ppm")});
    ASSERT_EQ(list.notes.size(), 1u);
    EXPECT_NE(list.notes[0].find("inner.cbz skipped, an archive inside the archive"), std::string::npos);
}

// A page streamed from inside an archive, as a picture too large to hold is,
// gives the pieces it gives held whole: columns take a pass each, and every
// pass reads the entry anew from the archive.
TEST(ArchiveIn, StreamedPagesGiveThePiecesOfPagesHeldWhole) {
    TempDir in;
    kit::Picture page;
    ASSERT_TRUE(page.create(64, 300, 24));
    for (std::uint32_t y = 0; y < 300; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* p = page.row(y) + x * 3;
            p[0] = std::uint8_t(y), p[1] = std::uint8_t(x * 4), p[2] = std::uint8_t(x ^ y);
        }
    std::vector<std::uint8_t> png;
    kit::Error error;
    ASSERT_TRUE(kit::encode(page, png, kit::Format::Png, error)) << error.detail;
    writeArchive(in / "ch5.zip", Kind::ZipDeflated,
                 {{"a.png", std::string(png.begin(), png.end())}, {"b.ppm", pagePpm(30, 40, 9)}});
    std::map<std::string, std::string> held;
    for (const bool stream : {false, true}) {
        TempDir out;
        ChapterList list;
        list.add(in / "ch5.zip");
        CutJob job = bandsJob(out);
        job.cutCount = 2;
        job.direction = CutDirection::Vertical;
        RecordingSink sink;
        CutWorker worker(job, list, sink, 2);
        if (stream) {
            RunBudget budget;
            budget.holdWholeBytes = 0;  // nothing held whole
            budget.encodeAsTheyComeBytes = 0;
            budget.heldPiecesBytes = 1;
            worker.setBudget(budget);
        }
        EXPECT_FALSE(worker.run().anyFailure()) << testing::PrintToString(sink.reasons);
        std::map<std::string, std::string> files;
        for (const std::string& name : filesUnder(out.path())) {
            std::ifstream file(out.path() / name, std::ios::binary);
            files[name].assign(std::istreambuf_iterator<char>(file), {});
        }
        EXPECT_EQ(files.size(), 6u);
        if (!stream) {
            held = files;
            continue;
        }
        // Pieces encoded as their rows come may be filtered otherwise: the same pixels.
        for (const auto& [name, bytes] : held) {
            kit::Picture a, b;
            ASSERT_TRUE(kit::loadFromMemory(a, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            const std::string& other = files[name];
            ASSERT_TRUE(kit::loadFromMemory(b, reinterpret_cast<const std::uint8_t*>(other.data()), other.size()))
                << name;
            ASSERT_EQ(a.width(), b.width()) << name;
            ASSERT_EQ(a.height(), b.height()) << name;
            for (std::uint32_t y = 0; y < a.height(); ++y)
                ASSERT_EQ(std::memcmp(a.row(y), b.row(y), a.width() * 3), 0) << name << " row " << y;
        }
    }
}

// Shares of a run are of whole chapters: a chapter's pages are never split
// between two machines.
TEST(ArchiveIn, ShardsShareWholeChapters) {
    TempDir in;
    writeArchive(in / "a.cbz", Kind::ZipStored, {{"1.ppm", pagePpm(4, 4, 1)}});
    writeArchive(in / "b.cbz", Kind::ZipStored,
                 {{"1.ppm", pagePpm(4, 4, 3)}, {"2.ppm", pagePpm(4, 4, 4)}, {"3.ppm", pagePpm(4, 4, 5)}});
    ChapterList list;
    list.add(in / "a.cbz");
    list.add(in / "b.cbz");
    for (const auto& [index, folder] : {std::pair{1, "a"}, std::pair{2, "b"}}) {
        TempDir out;
        CutJob job = bandsJob(out);
        job.shardIndex = index;
        job.shardCount = 2;
        runJob(job, list);
        const std::vector<std::string> pieces = filesUnder(out.path());
        EXPECT_EQ(pieces.size(), folder == std::string("a") ? 2u : 6u) << index;
        for (const std::string& piece : pieces) EXPECT_EQ(piece.substr(0, 2), folder + std::string("/")) << index;
    }
}

// Entry names are outside data: only --keep-name takes one, its last part
// alone, and never one another system reads as a path.
TEST(ArchiveIn, KeepNameTakesOnlyTheLastPartOfAnEntrysName) {
    TempDir in, out;
    writeArchive(in / "ch9.cbt", Kind::Tar,
                 {{"/tmp/evil.ppm", pagePpm(4, 4, 1)}, {"sub/a\\..\\b.ppm", pagePpm(4, 4, 2)}});
    ChapterList list;
    list.add(in / "ch9.cbt");
    ASSERT_EQ(list.rows.size(), 2u);
    CutJob job = bandsJob(out);
    job.cutCount = 0;
    job.naming = NamingMode::KeepName;
    const RecordingSink sink = runJob(job, list);
    EXPECT_EQ(filesUnder(out.path()), std::vector<std::string>{"ch9/evil.png"});
    ASSERT_EQ(sink.reasons.size(), 1u);
    EXPECT_NE(sink.reasons[0].find("path separator"), std::string::npos) << sink.reasons[0];
}

// RAR chapters come from libarchive's own fixtures (no RAR writer is
// packaged); this libarchive reads RAR 5, and says plainly that it cannot
// read a solid RAR 4.
TEST(ArchiveIn, RarChaptersAreReadOrRefusedPlainly) {
    TempDir in;
    const auto decode = [&](const std::string& uu) {
        std::ifstream text(kArchives + uu);
        std::string line, bytes;
        std::getline(text, line);  // "begin ..."
        while (std::getline(text, line) && line != "end" && line != "`") {
            // Each line: its length, then 6 bits a character, 3 bytes to 4 characters.
            const std::size_t length = std::size_t((line[0] - 32) & 63);
            std::string group;
            for (std::size_t i = 1; i < line.size(); i += 4) {
                unsigned v = 0;
                for (std::size_t k = 0; k < 4; ++k) v = v << 6 | ((i + k < line.size() ? line[i + k] - 32 : 0) & 63);
                group += {char(v >> 16), char(v >> 8), char(v)};
            }
            bytes += group.substr(0, length);
        }
        const std::string path = in / uu.substr(0, uu.size() - 3);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    const std::string rar5 = decode("test_read_format_rar5_unicode.rar.uu");
    EXPECT_EQ(ChapterFailure(rar5), "no pictures in the archive");  // read through: its entries are text
    const std::string rar4 = decode("test_read_format_rar4_solid.rar.uu");
    EXPECT_NE(ChapterFailure(rar4).find("a kind of archive that cannot be read"), std::string::npos)
        << ChapterFailure(rar4);
}

// The elements of a ComicInfo in the order they stand, checked against the schema's.
void expectSchemaOrder(const pugi::xml_node root) {
    const std::vector<std::string>& order = ComicInfoElementOrder();
    std::size_t last = 0;
    for (const pugi::xml_node field : root.children()) {
        const auto at = std::find(order.begin(), order.end(), field.name());
        if (at == order.end()) {
            last = order.size();  // what the schema does not know comes after all it knows
            continue;
        }
        EXPECT_GE(std::size_t(at - order.begin()), last) << field.name() << " out of the schema's order";
        last = std::size_t(at - order.begin());
    }
}

TEST(ArchiveIn, TheCbzWrittenDescribesItsPagesAndCarriesTheSourcesComicInfo) {
    TempDir in, out;
    const std::string source = R"(<?xml version="1.0"?>
<ComicInfo xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <Writer>A &amp; B</Writer><Series>Night &lt;Shift&gt;</Series><Number>7</Number>
  <Pages><Page Image="0" Type="FrontCover"/></Pages><PageCount>1</PageCount>
  <Fansub lang="en">kept</Fansub><LanguageISO>ja</LanguageISO><Title>Seven</Title>
</ComicInfo>)";
    std::vector<std::pair<std::string, std::string>> entries = kPages;
    entries.emplace_back("ComicInfo.xml", source);
    writeArchive(in / "ch7.cbz", Kind::ZipDeflated, entries);
    ChapterList list;
    list.add(in / "ch7.cbz");
    CutJob job = bandsJob(out);
    job.archive = ArchiveKind::Cbz;
    job.reverseOrder = true;
    const RecordingSink sink = runJob(job, list);
    ASSERT_FALSE(sink.report.anyFailure()) << testing::PrintToString(sink.reasons);
    ASSERT_EQ(filesUnder(out.path()), std::vector<std::string>{"ch7.cbz"});

    const std::map<std::string, std::string> written = entriesOf((out.path() / "ch7.cbz").string());
    ASSERT_EQ(written.size(), 7u);
    pugi::xml_document info;
    ASSERT_TRUE(info.load_string(written.at("ComicInfo.xml").c_str()));
    const pugi::xml_node root = info.child("ComicInfo");
    expectSchemaOrder(root);
    EXPECT_STREQ(root.child_value("Writer"), "A & B");
    EXPECT_STREQ(root.child_value("Series"), "Night <Shift>");
    EXPECT_STREQ(root.child_value("Title"), "Seven");
    EXPECT_STREQ(root.child_value("LanguageISO"), "ja");
    EXPECT_STREQ(root.child("Fansub").attribute("lang").value(), "en");
    EXPECT_STREQ(root.child_value("Fansub"), "kept");
    EXPECT_STREQ(root.child_value("Manga"), "YesAndRightToLeft");  // the source said nothing of it
    EXPECT_STREQ(root.child_value("PageCount"), "6");
    std::vector<std::size_t> sizes;  // the pieces', in the archive's (name) order
    for (const auto& [name, data] : written)
        if (name != "ComicInfo.xml") sizes.push_back(data.size());
    std::size_t image = 0;
    for (const pugi::xml_node page : root.child("Pages").children("Page")) {
        ASSERT_LT(image, sizes.size());
        EXPECT_EQ(page.attribute("Image").as_ullong(), image);
        EXPECT_EQ(page.attribute("ImageWidth").as_int(), 12);
        EXPECT_EQ(page.attribute("ImageHeight").as_int(), 4);
        EXPECT_EQ(page.attribute("ImageSize").as_ullong(), sizes[image]);
        EXPECT_FALSE(page.attribute("Type")) << "the source's page list is replaced";
        ++image;
    }
    EXPECT_EQ(image, 6u);
}

TEST(ArchiveIn, ComicInfoOfItsOwnAndWhatADamagedSourceLeaves) {
    const std::vector<ComicPage> pages = {{10, 20, 300}, {10, 5, 40}};
    // A run that reads left to right says nothing of Manga; one right to left
    // keeps the source's own word.
    ComicInfoText plain = MakeComicInfo({}, pages, false);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(plain.xml.c_str()));
    EXPECT_FALSE(document.child("ComicInfo").child("Manga"));
    EXPECT_STREQ(document.child("ComicInfo").child_value("PageCount"), "2");
    ComicInfoText kept = MakeComicInfo("<ComicInfo><Manga>No</Manga></ComicInfo>", pages, true);
    ASSERT_TRUE(document.load_string(kept.xml.c_str()));
    EXPECT_STREQ(document.child("ComicInfo").child_value("Manga"), "No");

    for (const char* damaged : {"<ComicInfo><Series>open", "<NotComicInfo/>", "\xff\xfe garbage"}) {
        const ComicInfoText made = MakeComicInfo(damaged, pages, false);
        EXPECT_NE(made.note.find("damaged"), std::string::npos) << damaged;
        ASSERT_TRUE(document.load_string(made.xml.c_str())) << damaged;
        EXPECT_FALSE(document.child("ComicInfo").child("Series")) << damaged;
        EXPECT_EQ(std::distance(document.child("ComicInfo").child("Pages").children().begin(),
                                document.child("ComicInfo").child("Pages").children().end()),
                  2);
    }
}

}  // namespace
}  // namespace qelvar::test
