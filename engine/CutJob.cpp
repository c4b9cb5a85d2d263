/*
 * Looks up entries of the output format table by enum value or by index, guarding against values
 * past its end.
 */
#include "engine/CutJob.h"

namespace qelvar {

// An out-of-range value gives the table's first entry instead of failing.
const OutputFormatInfo& formatInfo(OutputFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index < kOutputFormats.size() ? kOutputFormats[index] : kOutputFormats[0];
}

// False for an index outside the table as well as for formats that ignore quality.
bool FormatTakesQuality(int formatIndex) {
    return formatIndex >= 0 && formatIndex < int(kOutputFormats.size()) &&
           kOutputFormats[std::size_t(formatIndex)].qualityApplied;
}

}  // namespace qelvar
