/*
 * Builds the ComicInfo.xml for an archive from a source ComicInfo and the archive's pages. The
 * fixed element order drives the output: PageCount and Pages are generated from the pages, other
 * known elements are copied from the source in order, and Manga is filled from the reading
 * direction when the source lacks it. Source elements with unknown names follow at the end. A
 * source that fails to parse, or has no ComicInfo root, is dropped with a note.
 */
#include "engine/write/ComicInfo.h"

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace qelvar {

const std::vector<std::string>& ComicInfoElementOrder() {
    // Known names set the position of each element. They also keep those elements out of the
    // trailing copy of unknown ones.
    static const std::vector<std::string> order = {"Title",
                                                   "Series",
                                                   "Number",
                                                   "Count",
                                                   "Volume",
                                                   "AlternateSeries",
                                                   "AlternateNumber",
                                                   "AlternateCount",
                                                   "Summary",
                                                   "Notes",
                                                   "Year",
                                                   "Month",
                                                   "Day",
                                                   "Writer",
                                                   "Penciller",
                                                   "Inker",
                                                   "Colorist",
                                                   "Letterer",
                                                   "CoverArtist",
                                                   "Editor",
                                                   "Publisher",
                                                   "Imprint",
                                                   "Genre",
                                                   "Web",
                                                   "PageCount",
                                                   "LanguageISO",
                                                   "Format",
                                                   "BlackAndWhite",
                                                   "Manga",
                                                   "Characters",
                                                   "Teams",
                                                   "Locations",
                                                   "ScanInformation",
                                                   "StoryArc",
                                                   "SeriesGroup",
                                                   "AgeRating",
                                                   "Pages",
                                                   "CommunityRating",
                                                   "MainCharacterOrTeam",
                                                   "Review"};
    return order;
}

namespace {

bool isKnown(const char* name) {
    const auto& order = ComicInfoElementOrder();
    return std::find(order.begin(), order.end(), name) != order.end();
}

// The source's root, or an empty node when there is none or it is damaged.
pugi::xml_node sourceRoot(const std::string& xml, pugi::xml_document& document, std::string& note) {
    // An empty source gives no note, just an empty node. Its attributes and children are empty, so
    // building goes on as if there were no source.
    if (xml.empty()) return {};
    const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
    const pugi::xml_node root = document.child("ComicInfo");
    // XML that parses but has no ComicInfo root is treated as damaged too.
    if (parsed && root) return root;
    note = std::string("its ComicInfo.xml is damaged (") + (parsed ? "no ComicInfo element" : parsed.description()) +
           ") and left out";
    return {};
}

void appendPages(pugi::xml_node root, const std::vector<ComicPage>& pages) {
    pugi::xml_node list = root.append_child("Pages");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pugi::xml_node page = list.append_child("Page");
        // Image is the page's 0-based position in `pages`.
        page.append_attribute("Image") = static_cast<unsigned long long>(i);
        page.append_attribute("ImageSize") = static_cast<unsigned long long>(pages[i].bytes);
        page.append_attribute("ImageWidth") = pages[i].width;
        page.append_attribute("ImageHeight") = pages[i].height;
    }
}

}  // namespace

ComicInfoText MakeComicInfo(const std::string& sourceXml, const std::vector<ComicPage>& pages, bool rightToLeft) {
    ComicInfoText made;
    pugi::xml_document source;
    // `source` owns the nodes that `from` points into, so it must live until building is done.
    const pugi::xml_node from = sourceRoot(sourceXml, source, made.note);

    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = document.append_child("ComicInfo");
    // Source root attributes are copied first, so the source's own namespace declarations are kept
    // and the defaults below are added only when missing.
    for (const pugi::xml_attribute attribute : from.attributes())
        root.append_attribute(attribute.name()) = attribute.value();
    if (!root.attribute("xmlns:xsi")) root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    if (!root.attribute("xmlns:xsd")) root.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";

    for (const std::string& name : ComicInfoElementOrder()) {
        // PageCount and Pages always come from `pages`; any source values for them are dropped.
        if (name == "PageCount") {
            root.append_child("PageCount").text() = static_cast<unsigned long long>(pages.size());
        } else if (name == "Pages") {
            appendPages(root, pages);
        } else if (const pugi::xml_node field = from.child(name.c_str())) {
            root.append_copy(field);
        } else if (name == "Manga" && rightToLeft) {
            root.append_child("Manga").text() = "YesAndRightToLeft";
        }
    }
    // Unknown elements follow in source order. Comments and other non-element nodes are not
    // copied.
    for (const pugi::xml_node field : from.children())
        if (field.type() == pugi::node_element && !isKnown(field.name())) root.append_copy(field);

    std::ostringstream out;
    // Output is written with two-space indentation, encoded as UTF-8.
    document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    made.xml = out.str();
    return made;
}

}  // namespace qelvar
