// The ComicInfo.xml a comic archive of pieces carries at its root, so that
// comic readers and library servers know its pages and its book.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelvar {

struct ComicPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
};

struct ComicInfoText {
    std::string xml;
    std::string note;  // said when the source's own description had to be left out
};

// The elements of ComicInfo as the schema (2.0) orders them.
const std::vector<std::string>& ComicInfoElementOrder();

// The description of an archive of `pages` (in the archive's order): the
// source's own ComicInfo.xml (`sourceXml`, empty for none) carried field by
// field, its page list and count replaced and elements it does not know
// kept after the rest; Manga says right to left for a run that reads that
// way when the source says nothing of it.
ComicInfoText MakeComicInfo(const std::string& sourceXml, const std::vector<ComicPage>& pages, bool rightToLeft);

}  // namespace qelvar
