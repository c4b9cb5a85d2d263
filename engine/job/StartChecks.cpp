#include "engine/job/StartChecks.h"

#include "engine/plan/HandLines.h"

#include "engine/plan/PieceLayout.h"
#include "engine/plan/PieceNames.h"
#include "engine/plan/ShrinkRule.h"
#include "engine/kit/Files.h"

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace qelvar {

namespace {

// Whether the folder's file system takes a name in capitals for the same
// name in small letters: a file made under one is looked up under the other.
bool ignoresCase(const std::string& folder) {
    std::string probe;
    const int fd = kit::createTempFile(folder, probe);
    if (fd < 0) return false;
    std::string upper = probe;
    for (std::size_t i = folder.size(); i < upper.size(); ++i)
        upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
    const auto lower = kit::fileIdentity(probe), other = kit::fileIdentity(upper);
    ::unlink(probe.c_str());
    ::close(fd);
    return lower && other && *lower == *other;
}

std::string foldCase(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Leading blanks, an optional sign and digits from position `i`; saturates.
// Sets `end` to the first character after the digits and `digits` to how many.
long long readInteger(const std::string& text, std::size_t& i, std::size_t& digits) {
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits)
        if (value <= LLONG_MAX / 10 - 10) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

int saturate(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

int AtoiLike(const std::string& text) {
    std::size_t i = 0, digits = 0;
    return saturate(readInteger(text, i, digits));
}

std::optional<int> ParseWholeNumber(const std::string& text) {
    std::size_t i = 0, digits = 0;
    const long long value = readInteger(text, i, digits);
    while (i < text.size() && isBlank(text[i])) ++i;
    if (digits == 0 || i != text.size() || value > INT_MAX || value < INT_MIN) return std::nullopt;
    return int(value);
}

std::string OutOfRangeMessage(int low, int high) {
    return replaceAll(replaceAll(Translated(kOutOfRange), "%1", std::to_string(low)), "%2", std::to_string(high));
}

namespace {

// Refusals as the exchange makes them: the first failing reading decides,
// with its message and the control it points at.
class Readings {
public:
    explicit Readings(StartDecision& decision) : m_decision(decision) {}
    std::nullopt_t refuse(const std::string& message, SettingField field) {
        m_decision.message = Translated(message.c_str());
        m_decision.field = field;
        return std::nullopt;
    }
    std::optional<int> number(const std::string& text, int low, int high, SettingField field) {
        const auto value = ParseWholeNumber(text);
        if (!value) return refuse(kNotAnInteger, field);
        if (*value < low || *value > high) return refuse(OutOfRangeMessage(low, high), field);
        return value;
    }

private:
    StartDecision& m_decision;
};

// The readings of the template's own controls.
struct Basics {
    int cutCount, quality;
    bool keepName;
};

std::optional<Basics> readBasics(const RunSettings& s, Readings& r) {
    if (s.destFolder.empty()) return r.refuse(kNoDestFolder, SettingField::DestFolder);
    const bool qualityApplied = FormatTakesQuality(s.formatIndex);
    const int atoiQuality = AtoiLike(s.qualityText);
    if (qualityApplied && (atoiQuality < kMinQuality || atoiQuality > kMaxQuality))
        return r.refuse(kBadQuality, SettingField::Quality);
    // The exchange's readings, in its order: cut count, then quality.
    const auto cutCount = r.number(s.cutCountText, kMinCutCount, kMaxCutCount, SettingField::CutCount);
    if (!cutCount) return std::nullopt;
    const auto quality = qualityApplied ? r.number(s.qualityText, kMinQuality, kMaxQuality, SettingField::Quality)
                                        : std::optional<int>(kMaxQuality);
    if (!quality) return std::nullopt;
    // Every piece of a picture would get the same name and replace the one
    // before; a pyramid is one output whatever the cut count.
    const bool keepName = s.naming == int(NamingMode::KeepName);
    if (keepName && *cutCount > 0 && s.pyramidIndex == 0) return r.refuse(kKeepNameNeedsNoCuts, SettingField::Naming);
    // "../x" would write outside the destination folder, and a prefix of "."
    // or ".." reads as a folder although it only names files; a keep-name run
    // does not use the prefix.
    if (!keepName && (s.prefix.find_first_of("/\\") != std::string::npos || s.prefix == "." || s.prefix == ".."))
        return r.refuse(kPrefixHasSeparator, SettingField::Prefix);
    return Basics{*cutCount, *quality, keepName};
}

// Settings beyond equal strips, each read only when in use.
struct Extras {
    std::optional<int> columns, rows, pieceSize, tolerance;
    int firstNumber = 0, overlap = 0;
};

std::optional<Extras> readExtras(const RunSettings& s, bool keepName, Readings& r) {
    if (s.gridEnabled && s.pieceSizeEnabled) return r.refuse(kGridWithPieceSize, SettingField::Grid);
    Extras e;
    if (s.gridEnabled) {
        if (!(e.columns = r.number(s.gridColumnsText, kMinGridSide, kMaxGridSide, SettingField::GridColumns)))
            return std::nullopt;
        if (!(e.rows = r.number(s.gridRowsText, kMinGridSide, kMaxGridSide, SettingField::GridRows)))
            return std::nullopt;
    }
    if (s.pieceSizeEnabled &&
        !(e.pieceSize = r.number(s.pieceSizeText, kMinPieceSize, kMaxPieceSize, SettingField::PieceSize)))
        return std::nullopt;
    if (s.smartCuts &&
        !(e.tolerance = r.number(s.toleranceText, kMinTolerance, kMaxTolerance, SettingField::Tolerance)))
        return std::nullopt;
    const auto firstNumber = r.number(s.firstNumberText, kMinFirstNumber, kMaxFirstNumber, SettingField::FirstNumber);
    if (!firstNumber) return std::nullopt;
    if (keepName && (e.pieceSize || (e.columns && *e.columns * *e.rows > 1)))
        return r.refuse(kKeepNameNeedsOnePiece, SettingField::Naming);
    const auto overlap = r.number(s.overlapText, kMinOverlap, kMaxOverlap, SettingField::Overlap);
    if (!overlap) return std::nullopt;
    if (e.pieceSize && *overlap >= *e.pieceSize) return r.refuse(kOverlapTooLarge, SettingField::Overlap);
    e.firstNumber = *firstNumber;
    e.overlap = *overlap;
    return e;
}

// A pyramid's kind and tile size; its kind None when none is asked for.
struct PyramidReading {
    PyramidKind kind = PyramidKind::None;
    std::optional<int> tileSize;
};

std::optional<PyramidReading> readPyramid(const RunSettings& s, int overlap, Readings& r) {
    PyramidReading p;
    if (s.pyramidIndex <= 0 || s.pyramidIndex > int(PyramidKind::Xyz)) return p;
    p.kind = PyramidKind(s.pyramidIndex);
    // A pyramid is the whole picture at every scale: nothing else cuts it.
    if (s.gridEnabled || s.pieceSizeEnabled || s.smartCuts || s.join || s.lossless)
        return r.refuse(kPyramidCutsNothing, SettingField::Pyramid);
    p.tileSize = s.tileSizeText.empty() ? std::optional<int>(int(DefaultTileSize(p.kind)))
                                        : r.number(s.tileSizeText, kMinTileSize, kMaxTileSize, SettingField::TileSize);
    if (!p.tileSize) return std::nullopt;
    if (overlap > 0 && p.kind != PyramidKind::DeepZoom)
        return r.refuse(kPyramidOverlapDeepZoomOnly, SettingField::Overlap);
    if (overlap >= *p.tileSize) return r.refuse(kPyramidOverlapTooLarge, SettingField::Overlap);
    const bool jpegOnly = p.kind != PyramidKind::DeepZoom && p.kind != PyramidKind::Xyz;
    if (jpegOnly && s.formatIndex != int(OutputFormat::Jpg)) return r.refuse(kPyramidNeedsJpeg, SettingField::Pyramid);
    return p;
}

void fillJob(const RunSettings& s, const Basics& b, const Extras& e, const PyramidReading& p, CutJob& job) {
    job.gridColumns = e.columns.value_or(0);
    job.gridRows = e.rows.value_or(0);
    job.pieceSize = e.pieceSize.value_or(0);
    job.smartCuts = s.smartCuts;
    job.smartTolerance = e.tolerance.value_or(job.smartTolerance);
    job.firstNumber = e.firstNumber;
    job.overlap = e.overlap;
    job.join = s.join;
    job.archive = s.archiveIndex == 1 ? ArchiveKind::Cbz : s.archiveIndex == 2 ? ArchiveKind::Zip : ArchiveKind::None;
    job.lossless = s.lossless;
    job.keepMetadata = s.keepMetadata || s.keepGps;
    job.keepGps = s.keepGps;
    job.gifSingleFrame = s.gifSingleFrame;
    job.pyramid = p.kind;
    job.tileSize = p.tileSize.value_or(job.tileSize);
    job.iiifId = s.iiifId;
    job.direction = s.direction == 1 ? CutDirection::Vertical : CutDirection::Horizontal;
    job.cutCount = b.cutCount;
    job.format = s.formatIndex >= 0 && s.formatIndex < int(kOutputFormats.size()) ? OutputFormat(s.formatIndex)
                                                                                  : OutputFormat::Jpg;
    // Lossless JPEG XL: what is no JPEG to recompress is kept exactly too.
    job.quality = s.lossless && job.format == OutputFormat::Jxl ? kMaxQuality : b.quality;
    job.shrinkEnabled = s.shrinkEnabled;
    job.shrinkBy = s.shrinkBy == 1 ? ShrinkBy::Height : ShrinkBy::Width;
    job.shrinkSize = AtoiLike(job.shrinkBy == ShrinkBy::Width ? s.shrinkWidthText : s.shrinkHeightText);
    job.naming = b.keepName ? NamingMode::KeepName : NamingMode::Numbered;
    job.prefix = s.prefix;
    job.reverseOrder = s.reverseOrder;
    job.skipExisting = s.skipExisting;
    job.destFolder = s.destFolder;
}

}  // namespace

StartDecision CheckStart(const RunSettings& s) {
    StartDecision d;
    Readings readings(d);
    const auto basics = readBasics(s, readings);
    if (!basics) return d;
    const auto extras = readExtras(s, basics->keepName, readings);
    if (!extras) return d;
    const auto pyramid = readPyramid(s, extras->overlap, readings);
    if (!pyramid) return d;
    fillJob(s, *basics, *extras, *pyramid, d.job);
    d.accepted = true;
    return d;
}

bool OverlapFits(const CutJob& job, std::uint32_t width, std::uint32_t height) {
    // A pyramid's overlap is its tiles', checked against the tile size.
    if (job.overlap <= 0 || job.pyramid != PyramidKind::None) return true;
    const PictureSize size = ShrunkSize(job, width, height);
    return job.overlap < SmallestPiece(PictureCutJob(job, {}, {width, height}), size.width, size.height);
}

std::optional<std::string> CheckDestFolder(const std::string& folder, bool create) {
    const auto refuse = [&folder](const std::string& why) {
        return std::string(Translated(kBadDestFolder)) + "\n" + folder + ": " + why;
    };
    // Every call takes an error code: a path that cannot even be looked at
    // is a reason to give, never an exception.
    std::error_code createError, statError, linkError;
    if (create) std::filesystem::create_directories(folder, createError);
    if (!std::filesystem::is_directory(folder, statError)) {
        // The system would only say that the name exists.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, linkError)) &&
            !std::filesystem::exists(folder, linkError))
            return refuse("dangling symbolic link");
        const std::error_code& why = createError ? createError : statError;
        return refuse(why ? why.message() : std::string("not a folder"));
    }
    // A folder that takes no file would fail every piece, each only after
    // its picture was decoded: found now instead.
    std::string probe;
    const int fd = kit::createTempFile(folder, probe);
    if (fd < 0) return refuse(std::strerror(errno));
    ::unlink(probe.c_str());
    ::close(fd);
    return std::nullopt;
}

}  // namespace qelvar

namespace qelvar {

std::optional<KeepNameCollision> FindKeepNameCollision(const CutJob& job, LivePictureList& rows) {
    if (job.naming != NamingMode::KeepName) return std::nullopt;
    const bool foldNames = ignoresCase(job.destFolder);
    struct Writer {
        std::string path;
        kit::FileIdentity identity;
    };
    std::map<std::string, Writer> writers;  // by batch and name written, folded where case is ignored
    for (int row = 0; row < rows.rowCount(); ++row) {
        const std::string path = rows.rowPath(row);
        // What cannot be read is no picture and writes nothing.
        const auto identity = kit::fileIdentity(path);
        if (!identity) continue;
        // Pyramids are named without an extension: a.jpg's and a.png's meet.
        const std::string name =
            job.pyramid == PyramidKind::None ? KeepNameFileName(path, job.format) : KeepNameStem(path);
        // Only names in one destination folder (one batch) can meet.
        const std::string key = rows.rowFolder(row) + '/' + (foldNames ? foldCase(name) : name);
        const auto [at, added] = writers.try_emplace(key, Writer{path, *identity});
        if (!added && at->second.identity != *identity) return KeepNameCollision{at->second.path, path, name};
    }
    return std::nullopt;
}

std::string KeepNameCollisionMessage(const KeepNameCollision& collision) {
    return std::string(Translated(kKeepNameCollision)) + "\n" + collision.firstPath + "\n" + collision.secondPath +
           "\n→ " + collision.fileName;
}

}  // namespace qelvar
