/*
 * Looks up the output format table by enum value, settles which format a piece is written in, and
 * maps pyramid kinds to and from their command-line names through one shared table.
 */
#include "engine/job/CutJob.h"

namespace qelvar {

const OutputFormatInfo& formatInfo(OutputFormat format) {
    const auto index = static_cast<std::size_t>(format);
    // A value past the table's end falls back to the first entry, JPG, instead of reading out of
    // bounds.
    return index < kOutputFormats.size() ? kOutputFormats[index] : kOutputFormats[0];
}

OutputFormat PieceFormat(OutputFormat chosen, kit::Format source) {
    if (chosen != OutputFormat::Same) return chosen;
    // Same is skipped because its kit code is Unknown; the first entry whose kit code matches the
    // source wins.
    for (const OutputFormatInfo& info : kOutputFormats)
        if (info.value != OutputFormat::Same && info.kitCode == source) return info.value;
    return OutputFormat::Png;
}

bool FormatTakesQuality(int formatIndex) {
    // Checks the bounds before indexing, so a negative or too-large position gives false.
    return formatIndex >= 0 && formatIndex < int(kOutputFormats.size()) &&
           kOutputFormats[std::size_t(formatIndex)].qualityApplied;
}

namespace {

struct KindName {
    PyramidKind kind;
    const char* name;
};
constexpr std::array<KindName, 5> kKindNames = {{{PyramidKind::DeepZoom, "dz"},
                                                 {PyramidKind::Iiif2, "iiif"},
                                                 {PyramidKind::Iiif3, "iiif3"},
                                                 {PyramidKind::Zoomify, "zoomify"},
                                                 {PyramidKind::Xyz, "xyz"}}};

}  // namespace

const char* PyramidKindName(PyramidKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind) return k.name;
    // None, or any kind missing from the table, gives an empty string.
    return "";
}

bool ParsePyramidKind(const std::string& name, PyramidKind& kind) {
    for (const KindName& k : kKindNames)
        if (name == k.name) {
            kind = k.kind;
            return true;
        }
    return false;
}

std::uint32_t DefaultTileSize(PyramidKind kind) { return kind == PyramidKind::DeepZoom ? 254 : 256; }
std::uint32_t DefaultOverlap(PyramidKind kind) { return kind == PyramidKind::DeepZoom ? 1 : 0; }

}  // namespace qelvar
