// A comic archive given as a chapter: its pictures, in natural order of
// their paths inside, become the pages of a batch of their own. The archive
// is read through once before any page is cut, every page's data checked
// (sizes, checksums, bombs), so a damaged chapter fails as a whole with one
// reason and leaves nothing written.
#pragma once

#include <string>
#include <vector>

namespace qelvar {

// Whether the name ends as a chapter archive's does (.cbz, .zip, .cbr,
// .rar, .cb7, .7z, .cbt, .tar; any case).
bool IsArchiveName(const std::string& path);

// The entry names taken as pages: the extensions of the formats the kit reads.
bool IsPageName(const std::string& entryName);

struct Chapter {
    std::string name;                // the archive's file name without its extension
    std::vector<std::string> pages;  // each page's path (kit::archiveEntryPath), in reading order
    std::string comicInfo;           // the path of its ComicInfo.xml; empty when it has none
    std::vector<std::string> notes;  // entries left out that a reader would miss (archives inside)
    std::string failure;             // why the chapter cannot be cut; empty when it can
};

// The chapter `path` holds, checked through.
Chapter ReadChapter(const std::string& path);

// The rows a chapter archive stands for in a picture list, appended: its
// pages, in the batch folder `parent`/NAME (NAME alone for an empty
// parent); a chapter that cannot be cut stands as the archive itself, so
// that the run gives its reason in one failure line. Its notes are appended.
void AddChapterRows(const std::string& archivePath, const std::string& parent, std::vector<std::string>& paths,
                    std::vector<std::string>& folders, std::vector<std::string>& notes);

// Whether a row of the list is a chapter's: a page in an archive, or an
// archive standing for a chapter that cannot be cut.
bool IsChapterRow(const std::string& path);

// Why the archive at `path` gives no pages; empty when it does.
std::string ChapterFailure(const std::string& path);

// The ComicInfo.xml that the archive holding `pagePath` (a page's path)
// carries; empty when the page is no archive's or the archive has none.
std::string ComicInfoBeside(const std::string& pagePath);

}  // namespace qelvar
