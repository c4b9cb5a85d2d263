/*
 * Recognises chapter archives and page entries by lower-cased extension, and reads an archive once
 * through to list its pages in natural order, its root ComicInfo.xml and any archives nested in
 * it. ReadChapter is that single pass. AddChapterRows turns its result into index-aligned path and
 * folder rows, and ChapterFailure runs it again just for the reason. ComicInfoBeside opens a
 * page's archive again to read the descriptor's text.
 */
#include "engine/source/ChapterArchive.h"

#include "engine/kit/Archive.h"
#include "engine/plan/NaturalOrder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace qelvar {

namespace {

// A ComicInfo.xml larger than this is no comic's description.
constexpr std::size_t kComicInfoMaxBytes = std::size_t(4) << 20;

// The extension runs from the last dot, lower-cased, with a space appended so that a lookup in a
// space-separated list matches whole entries only: "a/P.JPG" gives ".jpg ", which is in the page
// list, while "x.jp" gives ".jp ", which ".jp2 " does not contain. A dot before the last slash, as
// in "v1.0/page", belongs to a folder, so such a name has no extension.
std::string lowerExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = name.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension + " ";
}

bool hasExtension(const std::string& name, const char* list) {
    const std::string extension = lowerExtension(name);
    return !extension.empty() && std::string(list).find(extension) != std::string::npos;
}

// Entries no reader shows as pages: a hidden name anywhere on the path (the
// resource forks and folder files other systems add).
bool isHidden(const std::string& entry) {
    // Tests the first character of each path component, so "a/.b/c.jpg" is hidden because of its
    // second component.
    for (std::size_t start = 0; start < entry.size();) {
        if (entry[start] == '.') return true;
        const auto slash = entry.find('/', start);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return entry.rfind("__MACOSX/", 0) == 0;
}

bool isComicInfo(const std::string& entry) {
    static const std::string kName = "comicinfo.xml";
    // Only an entry at the archive's root can match, since any folder prefix changes the length;
    // only the entry's characters are lowered, because the stored name is lower case already.
    if (entry.size() != kName.size()) return false;
    return std::equal(entry.begin(), entry.end(), kName.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

bool IsArchiveName(const std::string& path) { return hasExtension(path, ".cbz .zip .cbr .rar .cb7 .7z .cbt .tar "); }

bool IsPageName(const std::string& entryName) {
    return hasExtension(entryName,
                        ".jpg .jpeg .jpe .jfif .png .gif .bmp .dib .webp .avif .heic .heif .jxl .jp2 "
                        ".j2k .j2c .jpc .tif .tiff .tga .pcx .pnm .pbm .pgm .ppm .pam .ras .wbmp .ico "
                        ".mng .pgx ");
}

Chapter ReadChapter(const std::string& path) {
    Chapter chapter;
    chapter.name = std::filesystem::path(path).stem().string();
    kit::ArchiveReader reader;
    kit::Error error;
    std::vector<std::string> pages;
    if (reader.open(path, error)) {
        kit::ArchiveEntryHeader header;
        while (reader.next(header, error)) {
            // Folders, other non-regular entries and hidden entries count for nothing: they are
            // not pages, not descriptors and not notes.
            if (!header.regularFile || isHidden(header.name)) continue;
            const bool page = IsPageName(header.name);
            if (page) pages.push_back(header.name);
            if (isComicInfo(header.name)) chapter.comicInfo = kit::archiveEntryPath(path, header.name);
            if (!page && IsArchiveName(header.name))
                chapter.notes.push_back(path + ": " + header.name + " skipped, an archive inside the archive");
            // Every page is read through now, so that a page damaged late in
            // the chapter is found before the first is cut.
            if (page && !reader.skipData(error)) break;
        }
    }
    // Any failure reported through `error`, while opening or while reading entries, fails the
    // chapter with its detail, and the pages gathered so far are not returned.
    if (error.failed()) {
        chapter.failure = error.detail;
        return chapter;
    }
    if (pages.empty()) {
        chapter.failure = "no pictures in the archive";
        return chapter;
    }
    // The sort is stable, so names that NaturalLess ranks equal keep their order in the archive.
    std::stable_sort(pages.begin(), pages.end(), NaturalLess);
    for (const std::string& page : pages) chapter.pages.push_back(kit::archiveEntryPath(path, page));
    return chapter;
}

void AddChapterRows(const std::string& archivePath, const std::string& parent, std::vector<std::string>& paths,
                    std::vector<std::string>& folders, std::vector<std::string>& notes) {
    Chapter chapter = ReadChapter(archivePath);
    const std::string folder = parent.empty() ? chapter.name : parent + "/" + chapter.name;
    notes.insert(notes.end(), chapter.notes.begin(), chapter.notes.end());
    // A chapter that cannot be cut gives exactly one row, its archive's own path, under the same
    // folder.
    if (!chapter.failure.empty()) chapter.pages = {archivePath};
    for (std::string& page : chapter.pages) {
        // Each page pushes one path and one folder, which keeps the two lists index-aligned.
        paths.push_back(std::move(page));
        folders.push_back(folder);
    }
}

bool IsChapterRow(const std::string& path) {
    return IsArchiveName(path) || kit::splitArchiveEntryPath(path).has_value();
}

std::string ChapterFailure(const std::string& path) { return ReadChapter(path).failure; }

std::string ComicInfoBeside(const std::string& pagePath) {
    const auto inArchive = kit::splitArchiveEntryPath(pagePath);
    if (!inArchive) return {};
    kit::ArchiveReader reader;
    kit::Error error;
    if (!reader.open(inArchive->archive, error)) return {};
    kit::ArchiveEntryHeader header;
    while (reader.next(header, error)) {
        if (!header.regularFile || !isComicInfo(header.name)) continue;
        std::string text;
        char buffer[64 * 1024];
        for (std::ptrdiff_t got; (got = reader.read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer, error));) {
            // A read that returns zero ends the entry. A negative count, or text past
            // kComicInfoMaxBytes (4 MiB), gives nothing, as does an archive without a root
            // ComicInfo.xml.
            if (got < 0 || text.size() + std::size_t(got) > kComicInfoMaxBytes) return {};
            text.append(buffer, std::size_t(got));
        }
        return text;
    }
    return {};
}

}  // namespace qelvar
