// qelvar-cut: the cutting engine from a terminal or a script.
#include "engine/CutWorker.h"
#include "engine/StartChecks.h"

#include "config.h"

#include <getopt.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitOk = 0, kExitFailures = 1, kExitRefused = 2;
// A run ended by a signal exits as a shell reports a process it killed.
constexpr int kExitBySignal = 128;

// The format names the command line takes: each format's extension
// without its dot, in the window's list order.
std::string formatName(int index) { return qelvar::kOutputFormats.at(std::size_t(index)).extension + 1; }

std::string formatNames() {
    std::string names;
    for (std::size_t i = 0; i < qelvar::kOutputFormats.size(); ++i)
        names += (i == 0 ? "" : i + 1 == qelvar::kOutputFormats.size() ? " or " : ", ") + formatName(int(i));
    return names;
}

// The defaults shown are the engine's own, so help and behaviour cannot drift apart.
std::string usage() {
    const qelvar::RunSettings d;
    return std::string() +
        "Usage: qelvar-cut [options] -o FOLDER PICTURE...\n"
        "Cuts every picture into equal strips and writes each strip as a file of its own.\n"
        "\n"
        "  -o, --output FOLDER     destination folder (created if missing)\n"
        "  -n, --cuts N            knife cuts, 0 to 2000 (default " + d.cutCountText + "): N + 1 pieces per picture\n"
        "      --vertical          columns, left to right (default: bands, top to bottom)\n"
        "  -f, --format FMT        " + formatNames() + " (default " + formatName(d.formatIndex) + ")\n"
        "  -q, --quality N         JPEG and WebP quality 1 to 100, WebP lossless at 100 (default " + d.qualityText + ");\n"
        "                          other formats ignore it\n"
        "      --shrink-width N    shrink in proportion to this width first (never enlarges)\n"
        "      --shrink-height N   shrink in proportion to this height first (never enlarges)\n"
        "      --keep-name         name each file after its source, with the format's\n"
        "                          extension: a.jpg gives a.png (only with --cuts 0)\n"
        "      --prefix TEXT       put in front of every numbered name (no / or \\, not . or ..)\n"
        "      --reverse           number the pieces from the far end (right-to-left reading)\n"
        "      --grid CxR          a grid of C columns and R rows (3x2: 3 columns, 2 rows),\n"
        "                          numbered row by row; not with --cuts, a piece size or --vertical\n"
        "      --piece-height N    bands of at most N rows in place of --cuts; the last\n"
        "                          piece holds the rest\n"
        "      --piece-width N     with --vertical: columns of at most N columns\n"
        "      --smart[=TOL]       move each cut to the nearest plain row (column) in reach,\n"
        "                          one whose pixels differ by at most TOL, 0 to 255 (default " + d.toleranceText + ")\n"
        "      --first-number N    number the first picture N (default " + d.firstNumberText + ")\n"
        "  -j, --jobs N            threads, 1 up to the number of cores (default: all cores;\n"
        "                          a larger number uses all cores)\n"
        "  -h, --help              show this help\n"
        "      --version           show the version\n"
        "\n"
        "Pieces are named PREFIX + 5-digit picture number + 2-digit piece number, e.g. 0001401.jpg.\n"
        "Every failed picture or piece gets a line on stderr saying why.\n"
        "Exit status: 0 all pictures cut, 1 some picture or piece failed, 2 the run was refused,\n"
        "130 or 143 stopped by SIGINT or SIGTERM after the piece in hand.\n";
}

class PathList : public qelvar::RowSource {
public:
    explicit PathList(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    int rowCount() override { return int(m_paths.size()); }
    std::string rowPath(int row) override { return m_paths.at(std::size_t(row)); }

private:
    std::vector<std::string> m_paths;
};

// Info lines go to stdout as the window lists them; each failure's reason
// goes to stderr, one line naming the picture, so that scripts reading stdout
// see the same lines whatever went wrong.
class TerminalSink : public qelvar::RunSink {
public:
    explicit TerminalSink(bool showProgress) : m_showProgress(showProgress) {}

    void setProgressRange(int rows) override { m_total = rows; }
    void stepProgress() override {
        ++m_done;
        if (!m_showProgress) return;
        const int width = 30;
        const int filled = m_total ? m_done * width / m_total : width;
        std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(std::size_t(filled), '#').c_str(),
                     std::string(std::size_t(width - filled), '.').c_str(), m_done, m_total);
        std::fflush(stderr);
    }
    void infoLine(const std::string& line) override { print(line); }
    void failureLine(const std::string& line, const std::string& picturePath, const std::string& reason) override {
        print(line);
        std::string said = "qelvar-cut: " + picturePath + ": " + reason;
        for (char& c : said)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "%s\n", said.c_str());
        std::fflush(stderr);
    }
    void confirmKeepName(const std::string& fileName) override { print(fileName); }
    void runFinished() override {
        if (m_showProgress) std::fputs("\n", stderr);
    }

private:
    void print(const std::string& line) {
        if (m_showProgress) std::fputs("\r\033[K", stderr);
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    bool m_showProgress;
    int m_total = 0, m_done = 0;
};

int refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitRefused;
}

// The refusal of an option getopt does not know, naming what the user typed.
// A long option always fills its own argument. A short one is a letter of a
// group such as "-pic.jpg" (a file name taken for options): getopt has moved
// past the group only when the letter was its last.
std::string unknownOption(int argc, char** argv) {
    if (optopt == 0) return std::string("qelvar-cut: unknown option '") + argv[optind - 1] + "'";
    const std::string letter = std::string("-") + char(optopt);
    std::string typed = letter;
    const char* previous = optind > 0 ? argv[optind - 1] : "";
    if (previous[0] == '-' && previous[1] != '-' && previous[std::strlen(previous) - 1] == optopt)
        typed = previous;
    else if (optind < argc)
        typed = argv[optind];
    if (typed == letter) return "qelvar-cut: unknown option '" + letter + "'";
    return "qelvar-cut: unknown option '" + letter + "' in '" + typed + "' (a file whose name starts with '-' is given as ./" +
           typed + " or after --)";
}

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
    const auto n = qelvar::ParseWholeNumber(text);
    if (!n || *n < low || *n > high) return std::nullopt;
    return n;
}

// A signal asks the run in hand to stop after its piece; the worker checks
// between pieces, so every file written is whole.
std::atomic<qelvar::CutWorker*> g_worker{nullptr};
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void stopRun(int signal) {
    g_stopSignal = signal;
    if (qelvar::CutWorker* worker = g_worker.load()) worker->stop();
}

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = stopRun;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    enum {
        kVertical = 1000, kShrinkWidth, kShrinkHeight, kKeepName, kPrefix, kReverse, kVersion,
        kGrid, kPieceHeight, kPieceWidth, kSmart, kFirstNumber
    };
    const option options[] = {
        {"output", required_argument, nullptr, 'o'},   {"cuts", required_argument, nullptr, 'n'},
        {"vertical", no_argument, nullptr, kVertical}, {"format", required_argument, nullptr, 'f'},
        {"quality", required_argument, nullptr, 'q'},  {"shrink-width", required_argument, nullptr, kShrinkWidth},
        {"shrink-height", required_argument, nullptr, kShrinkHeight},
        {"keep-name", no_argument, nullptr, kKeepName}, {"prefix", required_argument, nullptr, kPrefix},
        {"reverse", no_argument, nullptr, kReverse},   {"jobs", required_argument, nullptr, 'j'},
        {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, kVersion},
        {"grid", required_argument, nullptr, kGrid},   {"piece-height", required_argument, nullptr, kPieceHeight},
        {"piece-width", required_argument, nullptr, kPieceWidth},
        {"smart", optional_argument, nullptr, kSmart}, {"first-number", required_argument, nullptr, kFirstNumber},
        {nullptr, 0, nullptr, 0},
    };

    qelvar::RunSettings settings;
    bool shrinkWidthGiven = false, shrinkHeightGiven = false;
    unsigned threads = 0;
    bool cutsGiven = false, pieceHeightGiven = false, pieceWidthGiven = false;

    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, ":o:n:f:q:j:h", options, nullptr)) != -1) {
        switch (opt) {
        case 'o': settings.destFolder = optarg; break;
        case 'n':
            settings.cutCountText = optarg;
            cutsGiven = true;
            break;
        case kVertical: settings.direction = 1; break;
        case 'f': {
            const auto index = formatIndex(optarg);
            if (!index) return refuse(std::string("qelvar-cut: unknown format '") + optarg + "' (jpg, bmp, gif, png, jpc, jp2 or webp)");
            settings.formatIndex = *index;
            break;
        }
        case 'q': settings.qualityText = optarg; break;
        case kShrinkWidth:
        case kShrinkHeight: {
            const auto size = qelvar::ParseWholeNumber(optarg);
            if (!size || *size < 1) return refuse(std::string("qelvar-cut: the shrink size must be a whole number above 0: ") + optarg);
            settings.shrinkEnabled = true;
            settings.shrinkBy = opt == kShrinkWidth ? 0 : 1;
            (opt == kShrinkWidth ? settings.shrinkWidthText : settings.shrinkHeightText) = optarg;
            (opt == kShrinkWidth ? shrinkWidthGiven : shrinkHeightGiven) = true;
            break;
        }
        case kKeepName: settings.naming = 0; break;
        case kPrefix: settings.prefix = optarg; break;
        case kReverse: settings.reverseOrder = true; break;
        case 'j': {
            const auto n = qelvar::ParseWholeNumber(optarg);
            if (!n || *n < 1) return refuse(std::string("qelvar-cut: --jobs takes a whole number from 1 up: ") + optarg);
            threads = unsigned(*n);   // the worker uses no more than the machine has cores
            break;
        }
        case kGrid: {
            const auto grid = parseGrid(optarg);
            if (!grid)
                return refuse(std::string("qelvar-cut: --grid takes COLUMNSxROWS, each 1 to 100, such as 3x2: ") + optarg);
            settings.gridEnabled = true;
            settings.gridColumnsText = std::to_string(grid->first);
            settings.gridRowsText = std::to_string(grid->second);
            break;
        }
        case kPieceHeight:
        case kPieceWidth: {
            const auto size = boundedNumber(optarg, qelvar::kMinPieceSize, qelvar::kMaxPieceSize);
            if (!size)
                return refuse(std::string("qelvar-cut: ") + (opt == kPieceHeight ? "--piece-height" : "--piece-width") +
                              " takes a whole number from 1 to 1000000: " + optarg);
            settings.pieceSizeEnabled = true;
            settings.pieceSizeText = std::to_string(*size);
            (opt == kPieceHeight ? pieceHeightGiven : pieceWidthGiven) = true;
            break;
        }
        case kSmart:
            settings.smartCuts = true;
            if (optarg && !boundedNumber(optarg, qelvar::kMinTolerance, qelvar::kMaxTolerance))
                return refuse(std::string("qelvar-cut: --smart takes a tolerance from 0 to 255: ") + optarg);
            if (optarg) settings.toleranceText = optarg;
            break;
        case kFirstNumber:
            if (!boundedNumber(optarg, qelvar::kMinFirstNumber, qelvar::kMaxFirstNumber))
                return refuse(std::string("qelvar-cut: --first-number takes a whole number from 0 to 2147483647: ") +
                              optarg);
            settings.firstNumberText = optarg;
            break;
        case 'h': std::fputs(usage().c_str(), stdout); return kExitOk;
        case kVersion: std::puts("qelvar-cut " QELVAR_VERSION); return kExitOk;
        case ':': return refuse(std::string("qelvar-cut: option '") + argv[optind - 1] + "' needs a value\n\n" + usage());
        default: return refuse(unknownOption(argc, argv) + "\n\n" + usage());
        }
    }
    if (shrinkWidthGiven && shrinkHeightGiven)
        return refuse("qelvar-cut: --shrink-width and --shrink-height cannot be used together");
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
            if (settings.naming == 0 && (settings.pieceSizeEnabled || settings.gridEnabled))
                return "--keep-name writes one piece per picture; it does not go with --grid or a piece size";
            return nullptr;
        }())
        return refuse(std::string("qelvar-cut: ") + conflict);
    // A grid or a piece size replaces the cut count.
    if (settings.gridEnabled || settings.pieceSizeEnabled) settings.cutCountText = "0";
    std::vector<std::string> pictures(argv + optind, argv + argc);

    const qelvar::StartDecision decision = qelvar::CheckStart(settings);
    if (!decision.accepted) return refuse(decision.message);
    if (pictures.empty()) return refuse(std::string("qelvar-cut: no pictures given\n\n") + usage());

    if (const auto refusal = qelvar::CheckDestFolder(settings.destFolder, true)) return refuse(*refusal);

    PathList list(std::move(pictures));
    TerminalSink sink(::isatty(STDERR_FILENO) != 0);
    qelvar::CutWorker worker(decision.job, list, sink, threads);
    g_worker = &worker;
    stopOnSignals();
    const bool failures = worker.run().anyFailure();
    if (g_stopSignal != 0) return kExitBySignal + g_stopSignal;
    return failures ? kExitFailures : kExitOk;
}
