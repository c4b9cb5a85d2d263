/*
 * Turns qelvar-cut's argv into a CommandLine. getopt_long reads each option in turn, and the small
 * parsers below check each option's value as it is read; a bad value ends parsing at once through
 * refuse. Once every option is read, the combinations are checked in a fixed order, and the first
 * conflict found becomes the refusal. Modes that replace the cut count then set it to 0.
 * startRefusal is used after the engine's own checks, turning its refused field back into the
 * option the user typed.
 */
#include "cli/CommandLine.h"

#include "cli/Usage.h"
#include "engine/plan/CutsFile.h"

#include "config.h"

#include <getopt.h>

#include <cctype>
#include <string_view>
#include <utility>

namespace qelvar::cli {

namespace {

// Every refusal gets its trailing newline here, so messages are built without one.
// parseCommandLine returns this result at once, leaving any later options unread.
CommandLine& refuse(CommandLine& line, const std::string& message) {
    line.exitStatus = kExitRefused;
    line.answer = message + "\n";
    return line;
}

// Unlike refuse, adds no newline; the version text built in parseCommandLine already ends with its
// own.
CommandLine& answer(CommandLine& line, const std::string& text) {
    line.exitStatus = kExitOk;
    line.answer = text;
    return line;
}

// The refusal of an option getopt does not know, naming what the user typed.
// A long option always fills its own argument. A short one is a letter of a
// group such as "-pic.jpg" (a file name taken for options): getopt has moved
// past the group only when the letter was its last.
std::string unknownOption(int argc, char** argv) {
    // optopt is 0 for an unknown long option, and getopt_long has already stepped past it, so
    // argv[optind - 1] is the option exactly as typed.
    if (optopt == 0) return std::string("qelvar-cut: unknown option '") + argv[optind - 1] + "'";
    const std::string letter = std::string("-") + char(optopt);
    std::string typed = letter;
    const std::string_view previous = optind > 0 ? argv[optind - 1] : "";
    // For example, "-x" alone: getopt has stepped past it, previous is "-x" and ends in 'x', so
    // typed equals the letter and the short message is used. For "-pic.jpg", 'p' is unknown and
    // getopt still stands on the group, so typed is argv[optind] and the message suggests
    // ./-pic.jpg.
    if (previous.size() > 1 && previous[0] == '-' && previous[1] != '-' && previous.back() == optopt)
        typed = previous;
    else if (optind < argc)
        typed = argv[optind];
    // A lone letter has nothing more to name, so the hint about file names is left out.
    if (typed == letter) return "qelvar-cut: unknown option '" + letter + "'";
    return "qelvar-cut: unknown option '" + letter + "' in '" + typed +
           "' (a file whose name starts with '-' is given as ./" + typed + " or after --)";
}

// Matching ignores case, and "jpeg" is taken as "jpg", so "-f JPEG" finds the jpg format. The
// result is the index into kOutputFormats that settings.formatIndex stores.
std::optional<int> formatIndex(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "jpeg") lower = "jpg";
    for (int i = 0; i < int(qelvar::kOutputFormats.size()); ++i)
        if (lower == formatName(i)) return i;
    return std::nullopt;
}

// "3x2": columns, then rows.
std::optional<std::pair<int, int>> parseGrid(const std::string& text) {
    // Either case of x splits the text at its first x: "3x2" gives columns 3 and rows 2. Text with
    // no x, or a side that does not parse or lies outside kMinGridSide..kMaxGridSide, gives
    // nullopt.
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    const auto columns = qelvar::ParseWholeNumber(text.substr(0, x));
    const auto rows = qelvar::ParseWholeNumber(text.substr(x + 1));
    auto inRange = [](std::optional<int> n) { return n && *n >= qelvar::kMinGridSide && *n <= qelvar::kMaxGridSide; };
    if (!inRange(columns) || !inRange(rows)) return std::nullopt;
    return std::pair{*columns, *rows};
}

// The number an option takes, within its bounds.
std::optional<int> boundedNumber(const char* text, int low, int high) {
    // Both bounds are inclusive, and text that does not parse as a whole number is nullopt, just
    // like one out of range.
    const auto n = qelvar::ParseWholeNumber(text);
    if (!n || *n < low || *n > high) return std::nullopt;
    return n;
}

// "K/N": the K-th of N shares. What is wrong with it, or nullopt.
std::optional<std::string> parseShard(const std::string& text, std::int64_t& index, std::int64_t& count) {
    // index and count are written only on success, so a refused value leaves the caller's 1/1 as
    // it was. For example, "2/8" sets 2 and 8, "9/8" is refused as K outside 1 to 8, and "0/0"
    // fails the share count first.
    const auto slash = text.find('/');
    const auto k = slash == std::string::npos ? std::nullopt : qelvar::ParseWholeNumber(text.substr(0, slash));
    const auto n = slash == std::string::npos ? std::nullopt : qelvar::ParseWholeNumber(text.substr(slash + 1));
    if (!k || !n) return "give K/N, the K-th of N shares of the list, such as 2/8";
    if (*n < 1) return "there must be at least 1 share";
    if (*k < 1 || *k > *n) return "K counts the shares from 1 to " + std::to_string(*n);
    index = *k;
    count = *n;
    return std::nullopt;
}

// --cuts-at takes the place of the cut count and a piece size (which still
// cut the pictures a cuts file leaves out); hand lines cut pieces where a
// pyramid makes tiles and --keep-name keeps one piece a picture.
const char* HandCutsConflict(const CommandLine& line, const RunSettings& settings, bool cutsGiven) {
    // With neither hand option given nothing here can conflict. Otherwise the checks run in this
    // order, and the first match is the message returned.
    if (line.cutsAt.empty() && line.cutsFile.empty()) return nullptr;
    if (!line.cutsAt.empty() && (cutsGiven || settings.pieceSizeEnabled))
        return "--cuts-at takes the place of -n and a piece size; give one of them";
    if (settings.pyramidIndex != 0) return "--pyramid makes tiles; it does not go with --cuts-at or --cuts-file";
    if (settings.naming == 0) return "--keep-name writes one piece per picture; it does not go with hand lines";
    // --join with --cuts-at passes; only a cuts file, whose lines belong to named pictures, is
    // refused with it.
    if (!line.cutsFile.empty() && settings.join)
        return "--cuts-file names pictures, and --join cuts chapters: give --cuts-at with --join";
    return nullptr;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    // Long-only options get codes from 1000 up, past every char value getopt_long returns for a
    // short option, so one switch can tell them apart.
    enum {
        kVertical = 1000,
        kShrinkWidth,
        kShrinkHeight,
        kKeepName,
        kPrefix,
        kReverse,
        kVersion,
        kGrid,
        kPieceHeight,
        kPieceWidth,
        kSmart,
        kFirstNumber,
        kOverlap,
        kShard,
        kArchive,
        kNoClobber,
        kLossless,
        kJoin,
        kKeepMetadata,
        kKeepGps,
        kGif256,
        kPyramid,
        kTileSize,
        kIiifId,
        kCutsAt,
        kCutsFile
    };
    // The final all-zero entry ends the table for getopt_long.
    const option options[] = {
        {"output", required_argument, nullptr, 'o'},
        {"cuts", required_argument, nullptr, 'n'},
        {"vertical", no_argument, nullptr, kVertical},
        {"format", required_argument, nullptr, 'f'},
        {"quality", required_argument, nullptr, 'q'},
        {"shrink-width", required_argument, nullptr, kShrinkWidth},
        {"shrink-height", required_argument, nullptr, kShrinkHeight},
        {"keep-name", no_argument, nullptr, kKeepName},
        {"prefix", required_argument, nullptr, kPrefix},
        {"reverse", no_argument, nullptr, kReverse},
        {"jobs", required_argument, nullptr, 'j'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"grid", required_argument, nullptr, kGrid},
        {"piece-height", required_argument, nullptr, kPieceHeight},
        {"piece-width", required_argument, nullptr, kPieceWidth},
        {"smart", optional_argument, nullptr, kSmart},
        {"first-number", required_argument, nullptr, kFirstNumber},
        {"overlap", required_argument, nullptr, kOverlap},
        {"shard", required_argument, nullptr, kShard},
        {"archive", required_argument, nullptr, kArchive},
        {"join", no_argument, nullptr, kJoin},
        {"recursive", no_argument, nullptr, 'r'},
        {"no-clobber", no_argument, nullptr, kNoClobber},
        {"lossless", no_argument, nullptr, kLossless},
        {"keep-metadata", no_argument, nullptr, kKeepMetadata},
        {"keep-gps", no_argument, nullptr, kKeepGps},
        {"gif-256", no_argument, nullptr, kGif256},
        {"pyramid", required_argument, nullptr, kPyramid},
        {"tile-size", required_argument, nullptr, kTileSize},
        {"iiif-id", required_argument, nullptr, kIiifId},
        {"cuts-at", required_argument, nullptr, kCutsAt},
        {"cuts-file", required_argument, nullptr, kCutsFile},
        {nullptr, 0, nullptr, 0},
    };

    CommandLine line;
    qelvar::RunSettings& settings = line.settings;
    // These flags record which of a pair was typed. Both shrink options set shrinkEnabled and
    // shrinkBy, and both piece options write pieceSizeText, so the settings alone cannot show that
    // both were given.
    bool shrinkWidthGiven = false, shrinkHeightGiven = false;
    bool cutsGiven = false, pieceHeightGiven = false, pieceWidthGiven = false;
    bool overlapGiven = false;

    // opterr = 0 silences getopt's own messages. The leading ':' in the option string makes a
    // missing value return ':' rather than '?', so both cases get qelvar-cut's wording below.
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, ":o:n:f:q:j:hr", options, nullptr)) != -1) {
        switch (opt) {
        case 'o': settings.destFolder = optarg; break;
        case 'n':
            // The count is kept as typed; its range is checked by the engine and reported through
            // startRefusal.
            settings.cutCountText = optarg;
            cutsGiven = true;
            break;
        case kVertical: settings.direction = 1; break;
        case 'f': {
            const auto index = formatIndex(optarg);
            if (!index)
                return refuse(line, std::string("qelvar-cut: unknown format '") + optarg + "' (" + formatNames() + ")");
            settings.formatIndex = *index;
            break;
        }
        case 'q': settings.qualityText = optarg; break;
        case kShrinkWidth:
        case kShrinkHeight: {
            const auto size = qelvar::ParseWholeNumber(optarg);
            if (!size || *size < 1)
                return refuse(line,
                              std::string("qelvar-cut: the shrink size must be a whole number above 0: ") + optarg);
            settings.shrinkEnabled = true;
            // shrinkBy keeps whichever of the two came last, but giving both is refused after the
            // loop.
            settings.shrinkBy = opt == kShrinkWidth ? 0 : 1;
            (opt == kShrinkWidth ? settings.shrinkWidthText : settings.shrinkHeightText) = optarg;
            (opt == kShrinkWidth ? shrinkWidthGiven : shrinkHeightGiven) = true;
            break;
        }
        case kKeepName: settings.naming = 0; break;
        case kPrefix: settings.prefix = optarg; break;
        case kReverse: settings.reverseOrder = true; break;
        case kNoClobber: settings.skipExisting = true; break;
        case 'j': {
            const auto n = qelvar::ParseWholeNumber(optarg);
            if (!n || *n < 1)
                return refuse(line, std::string("qelvar-cut: --jobs takes a whole number from 1 up: ") + optarg);
            line.threads = unsigned(*n);
            break;
        }
        case kGrid: {
            const auto grid = parseGrid(optarg);
            if (!grid)
                return refuse(
                    line, std::string("qelvar-cut: --grid takes COLUMNSxROWS, each 1 to 100, such as 3x2: ") + optarg);
            settings.gridEnabled = true;
            // The grid is stored as the parsed numbers written back as text, not as optarg.
            settings.gridColumnsText = std::to_string(grid->first);
            settings.gridRowsText = std::to_string(grid->second);
            break;
        }
        case kPieceHeight:
        case kPieceWidth: {
            const auto size = boundedNumber(optarg, qelvar::kMinPieceSize, qelvar::kMaxPieceSize);
            if (!size)
                return refuse(line, std::string("qelvar-cut: ") +
                                        (opt == kPieceHeight ? "--piece-height" : "--piece-width") +
                                        " takes a whole number from 1 to 1000000: " + optarg);
            settings.pieceSizeEnabled = true;
            settings.pieceSizeText = std::to_string(*size);
            (opt == kPieceHeight ? pieceHeightGiven : pieceWidthGiven) = true;
            break;
        }
        case kSmart:
            settings.smartCuts = true;
            // With optional_argument, getopt_long takes a value only when it is attached, as in
            // --smart=40. A bare --smart leaves optarg null and the tolerance text unchanged, and
            // a following word stays a picture.
            if (optarg && !boundedNumber(optarg, qelvar::kMinTolerance, qelvar::kMaxTolerance))
                return refuse(line, std::string("qelvar-cut: --smart takes a tolerance from 0 to 255: ") + optarg);
            if (optarg) settings.toleranceText = optarg;
            break;
        case kFirstNumber:
            if (!boundedNumber(optarg, qelvar::kMinFirstNumber, qelvar::kMaxFirstNumber))
                return refuse(
                    line,
                    std::string("qelvar-cut: --first-number takes a whole number from 0 to 2147483647: ") + optarg);
            // Kept as typed once its range is known good, unlike the piece and grid sizes, which
            // are rebuilt from the parsed number.
            settings.firstNumberText = optarg;
            break;
        case kOverlap:
            if (!boundedNumber(optarg, qelvar::kMinOverlap, qelvar::kMaxOverlap))
                return refuse(line,
                              std::string("qelvar-cut: --overlap takes a whole number from 0 to 1000000: ") + optarg);
            settings.overlapText = optarg;
            overlapGiven = true;
            break;
        case 'r': line.recursive = true; break;
        case kJoin: settings.join = true; break;
        case kArchive: {
            const std::string kind = optarg;
            if (kind != "cbz" && kind != "zip") return refuse(line, "qelvar-cut: --archive takes cbz or zip: " + kind);
            // 0 means no archive; the checks below read any nonzero value as an archive asked for.
            settings.archiveIndex = kind == "cbz" ? 1 : 2;
            break;
        }
        case kShard:
            // parseShard writes straight into line, but only when it finds nothing wrong.
            if (const auto problem = parseShard(optarg, line.shardIndex, line.shardCount))
                return refuse(line, std::string("qelvar-cut: --shard ") + optarg + ": " + *problem);
            break;
        case kLossless: settings.lossless = true; break;
        case kKeepMetadata: settings.keepMetadata = true; break;
        case kKeepGps: settings.keepGps = true; break;
        case kGif256: settings.gifSingleFrame = true; break;
        case kPyramid: {
            qelvar::PyramidKind kind;
            if (!qelvar::ParsePyramidKind(optarg, kind))
                return refuse(line,
                              std::string("qelvar-cut: --pyramid takes dz, iiif, iiif3, zoomify or xyz: ") + optarg);
            // The checks below read any nonzero pyramidIndex as a pyramid asked for.
            settings.pyramidIndex = int(kind);
            break;
        }
        case kTileSize:
            if (!boundedNumber(optarg, qelvar::kMinTileSize, qelvar::kMaxTileSize))
                return refuse(line,
                              std::string("qelvar-cut: --tile-size takes a whole number from 16 to 8192: ") + optarg);
            settings.tileSizeText = optarg;
            break;
        case kIiifId: settings.iiifId = optarg; break;
        case kCutsAt: {
            std::string why;
            // The lines are parsed now, so a bad list is refused before any picture is looked at;
            // for a cuts file only its name is kept.
            if (!qelvar::ParseCutLines(optarg, line.cutsAt, why))
                return refuse(line, std::string("qelvar-cut: --cuts-at ") + optarg + ": " + why);
            break;
        }
        case kCutsFile: line.cutsFile = optarg; break;
        // Help and the version end parsing as soon as they are reached, so options after them are
        // not checked, while a bad option before them still refuses first.
        case 'h': return answer(line, usage());
        case kVersion: return answer(line, "qelvar-cut " QELVAR_VERSION "\n");
        // ':' comes only from the leading ':' of the option string: the option was given with no
        // value, and getopt has stepped past it, so argv[optind - 1] names it.
        case ':':
            return refuse(line,
                          std::string("qelvar-cut: option '") + argv[optind - 1] + "' needs a value\n\n" + usage());
        default: return refuse(line, unknownOption(argc, argv) + "\n\n" + usage());
        }
    }
    // Combinations are checked only after every option is read, so the order of options on the
    // command line does not matter.
    if (shrinkWidthGiven && shrinkHeightGiven)
        return refuse(line, "qelvar-cut: --shrink-width and --shrink-height cannot be used together");
    // The lambda returns the first conflict in this order, so when several apply only the earliest
    // listed is named.
    if (const char* conflict = [&]() -> const char* {
            const bool vertical = settings.direction == 1;
            if (settings.gridEnabled && cutsGiven) return "--grid and --cuts cannot be used together";
            if (settings.gridEnabled && settings.pieceSizeEnabled)
                return "--grid and a piece size (--piece-height, --piece-width) cannot be used together";
            if (settings.gridEnabled && vertical) return "--grid cuts both ways; it does not go with --vertical";
            if (pieceHeightGiven && pieceWidthGiven) return "--piece-height and --piece-width cannot be used together";
            if (settings.pieceSizeEnabled && cutsGiven)
                return "a piece size (--piece-height, --piece-width) takes the place of --cuts; give one of them";
            if (pieceWidthGiven && !vertical) return "--piece-width cuts columns: give --vertical with it";
            if (pieceHeightGiven && vertical) return "--piece-height cuts bands: with --vertical, use --piece-width";
            if (settings.archiveIndex != 0 && line.shardCount > 1)
                return "an archive holds a whole batch's pieces; --archive does not go with --shard";
            if (settings.naming == 0 && (settings.pieceSizeEnabled || settings.gridEnabled))
                return "--keep-name writes one piece per picture; it does not go with --grid or a piece size";
            if (settings.pyramidIndex == 0 && (!settings.tileSizeText.empty() || !settings.iiifId.empty()))
                return "--tile-size and --iiif-id are settings of a pyramid: give --pyramid KIND with them";
            if (settings.pyramidIndex != 0 && (cutsGiven || settings.gridEnabled || settings.pieceSizeEnabled ||
                                               settings.smartCuts || settings.join || settings.lossless))
                return "--pyramid makes tiles of the whole picture; it does not go with -n, --grid, a piece size, "
                       "--smart, --join or --lossless";
            if (settings.pyramidIndex != 0 && settings.direction == 1) return "--pyramid does not go with --vertical";
            if (const char* handConflict = HandCutsConflict(line, settings, cutsGiven)) return handConflict;
            if (settings.lossless && settings.formatIndex != int(qelvar::OutputFormat::Jpg) &&
                settings.formatIndex != int(qelvar::OutputFormat::Same) &&
                settings.formatIndex != int(qelvar::OutputFormat::Jxl))
                return "--lossless cuts JPEG pieces: give it with -f jpg, -f same or -f jxl";
            return nullptr;
        }())
        return refuse(line, std::string("qelvar-cut: ") + conflict);
    // DeepZoom's tiles overlap by a pixel unless told otherwise; a pyramid
    // is one output a picture, as a single piece is.
    if (settings.pyramidIndex == int(qelvar::PyramidKind::DeepZoom) && !overlapGiven)
        settings.overlapText = std::to_string(qelvar::DefaultOverlap(qelvar::PyramidKind::DeepZoom));
    // A pyramid, a grid and a piece size set the count to 0 only after the checks above have
    // refused each of them with -n, so no typed count is overwritten.
    if (settings.pyramidIndex != 0) settings.cutCountText = "0";
    // A grid or a piece size replaces the cut count.
    if (settings.gridEnabled || settings.pieceSizeEnabled) settings.cutCountText = "0";
    // getopt_long moves the pictures behind the options as it goes, so everything from optind on
    // is a picture, including whatever followed "--".
    line.pictures.assign(argv + optind, argv + argc);
    return line;
}

// A field handled here gets qelvar-cut's own wording. Any other field, or an Overlap or Pyramid
// refusal outside the cases tested, falls through to the engine's message after the prefix.
std::string startRefusal(const StartDecision& decision, const RunSettings& settings) {
    // Builds the shared range wording from the option, its inclusive bounds and the value as
    // typed.
    const auto range = [](const char* option, int low, int high, const std::string& text) {
        return std::string("qelvar-cut: ") + option + ": not a number from " + std::to_string(low) + " to " +
               std::to_string(high) + ": " + text;
    };
    switch (decision.field) {
    case SettingField::DestFolder: return "qelvar-cut: no destination folder: give -o FOLDER";
    case SettingField::CutCount: return range("-n", kMinCutCount, kMaxCutCount, settings.cutCountText);
    case SettingField::Quality: return range("-q", kMinQuality, kMaxQuality, settings.qualityText);
    case SettingField::Naming: return "qelvar-cut: --keep-name writes one piece per picture: give it with -n 0";
    case SettingField::Prefix: return "qelvar-cut: --prefix: no / or \\, and not . or ..: " + settings.prefix;
    case SettingField::Overlap:
        // Outside a pyramid the engine's own overlap message is kept.
        if (settings.pyramidIndex != 0)
            return "qelvar-cut: --overlap " + settings.overlapText +
                   ": only DeepZoom tiles overlap, and by less than the tile size";
        break;
    case SettingField::Pyramid:
        // Only these three kinds get the format hint; a Pyramid refusal for any other kind keeps
        // the engine's message.
        if (settings.pyramidIndex == int(PyramidKind::Iiif2) || settings.pyramidIndex == int(PyramidKind::Iiif3) ||
            settings.pyramidIndex == int(PyramidKind::Zoomify))
            return "qelvar-cut: --pyramid " + std::string(PyramidKindName(PyramidKind(settings.pyramidIndex))) +
                   " writes JPEG tiles: give -f jpg";
        break;
    default:
        // The options that set the rest are checked as they are read.
        break;
    }
    return "qelvar-cut: " + decision.message;
}

}  // namespace qelvar::cli
