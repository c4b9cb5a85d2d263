#include "engine/job/CutJob.h"

namespace qelvar {

const OutputFormatInfo& formatInfo(OutputFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index < kOutputFormats.size() ? kOutputFormats[index] : kOutputFormats[0];
}

OutputFormat PieceFormat(OutputFormat chosen, kit::Format source) {
    if (chosen != OutputFormat::Same) return chosen;
    if (source == kit::Format::Heif) return OutputFormat::Avif;
    for (const OutputFormatInfo& info : kOutputFormats)
        if (info.value != OutputFormat::Same && info.kitCode == source) return info.value;
    return OutputFormat::Png;
}

bool FormatTakesQuality(int formatIndex) {
    return formatIndex >= 0 && formatIndex < int(kOutputFormats.size()) &&
           kOutputFormats[std::size_t(formatIndex)].qualityApplied;
}

}  // namespace qelvar
