/*
 * Builds qelvar-cut's help text from the engine's format table (kOutputFormats) and the defaults
 * of a freshly made RunSettings, so the help is put together anew on each call rather than stored.
 * formatName turns one table index into the name the command line takes, formatNames joins every
 * entry into one readable list, and usage splices that list, the default format's name and the
 * defaults' texts into the fixed help. A format added to the table, or a default changed in the
 * engine, shows up in the help with no edit here.
 */
#include "cli/Usage.h"

#include "engine/job/CutJob.h"
#include "engine/job/StartChecks.h"

namespace qelvar::cli {

// The index goes through at(), so one outside the table throws std::out_of_range rather than
// reading past it. The Same entry has no extension of its own and is named "same"; any other entry
// gives its extension with the leading dot stepped over, e.g. ".png" gives "png".
std::string formatName(int index) {
    const qelvar::OutputFormatInfo& info = qelvar::kOutputFormats.at(std::size_t(index));
    return info.value == qelvar::OutputFormat::Same ? "same" : info.extension + 1;
}

// Joins the names in table order, each in the form formatName gives, so the list matches what the
// command line accepts.
std::string formatNames() {
    std::string names;
    // No separator before the first name, " or " before the last, ", " between the others: names
    // a, b, c give "a, b or c"; a table of one gives that name alone, an empty table an empty
    // string.
    for (std::size_t i = 0; i < qelvar::kOutputFormats.size(); ++i)
        names += (i == 0 ? "" : i + 1 == qelvar::kOutputFormats.size() ? " or " : ", ") + formatName(int(i));
    return names;
}

// The defaults shown are the engine's own, so help and behaviour cannot drift apart.
std::string usage() {
    // A default-constructed RunSettings holds the engine's defaults; its texts are spliced in as
    // they are, and its formatIndex is named through formatName, so an index outside the table
    // would throw here. The std::string() at the head of the return makes every + below join
    // std::string to std::string or to a literal, while adjacent literals are joined when the code
    // is compiled.
    const qelvar::RunSettings d;
    // The help as it prints.
    // clang-format off
    return std::string() +
        "Usage: qelvar-cut [options] -o FOLDER PICTURE...\n"
        "Cuts every picture into equal strips and writes each strip as a file of its own.\n"
        "A PICTURE that is a comic archive (.cbz .zip .cbr .rar .cb7 .7z .cbt .tar) is a\n"
        "chapter: its pictures, in natural order of their paths inside, are a batch of\n"
        "their own, cut into FOLDER/NAME/ (NAME: the archive's name without extension).\n"
        "A damaged or encrypted archive fails whole, with its reason; nothing is written.\n"
        "\n"
        "  -o, --output FOLDER     destination folder (created if missing)\n"
        "  -n, --cuts N            knife cuts, 0 to 2000 (default " + d.cutCountText + "): N + 1 pieces per picture\n"
        "      --vertical          columns, left to right (default: bands, top to bottom)\n"
        "  -f, --format FMT        " + formatNames() + " (default " + formatName(d.formatIndex) + ");\n"
        "                          same: each piece in its source's format (AVIF for HEIC),\n"
        "                          PNG where Qelvar cannot write that format\n"
        "  -q, --quality N         JPEG, WebP, AVIF and JPEG XL quality 1 to 100, all but JPEG\n"
        "                          lossless at 100 (default " + d.qualityText + "); other formats ignore it\n"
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
        "      --cuts-at Y1,Y2,... cut every picture at exactly these rows (columns with\n"
        "                          --vertical), counted in the source picture's pixels before\n"
        "                          any shrink; in place of --cuts and a piece size; a grid's\n"
        "                          columns stay; a picture that a line lies outside of fails\n"
        "                          with a line saying so; --smart leaves the lines where they\n"
        "                          are, --lossless moves each to its nearest block line\n"
        "      --cuts-file FILE    cut the pictures FILE lists at their own lines, the others\n"
        "                          as the other options say: UTF-8, one picture a line,\n"
        "                          PATH<TAB>Y1,Y2,... (a PATH relative to FILE's folder),\n"
        "                          # comments and blank lines; as the window exports it; a\n"
        "                          file with any bad line is refused before anything is cut\n"
        "      --overlap N         every piece but the first starts N pixels before its cut\n"
        "                          line, so neighbours share N rows (columns; both in a grid);\n"
        "                          N must be smaller than the smallest piece (default " + d.overlapText + ")\n"
        "  -r, --recursive         a folder stands for every picture under it, in natural\n"
        "                          name order (2 before 10); each folder is a batch of its own:\n"
        "                          its pieces go to the same folder under FOLDER, numbered\n"
        "                          from the first number again\n"
        "      --archive KIND      cbz or zip: each batch's pieces in one archive in FOLDER in\n"
        "                          place of loose files, named after the prefix, else after\n"
        "                          the first picture (with -r, after the folder: -r ch1/ gives\n"
        "                          FOLDER/ch1.cbz); a .cbz holds a ComicInfo.xml of its pages\n"
        "      --join              read the pictures (with -r, each folder's) as one picture,\n"
        "                          top to bottom (with --vertical, left to right), and cut\n"
        "                          that: a chapter's pages cut again across their joins;\n"
        "                          wider pages are shrunk to the narrowest (lower ones to the\n"
        "                          lowest), never enlarged; named as the first picture\n"
        "      --shard K/N         cut only the K-th of N shares of the list (1 <= K <= N),\n"
        "                          naming every piece as one run over the whole list would;\n"
        "                          with --join, and for chapter archives, the shares are of\n"
        "                          whole chapters\n"
        "      --no-clobber        leave files already in the folder alone: each name taken is\n"
        "                          skipped with a line on stderr (default: replace them)\n"
        "      --lossless          cut JPEG pictures without re-encoding them (with -f jpg or\n"
        "                          -f same): cuts move to the nearest line of the picture's\n"
        "                          8- or 16-pixel block grid, an overlap grows to whole\n"
        "                          blocks; other pictures, and runs with a shrink or --join,\n"
        "                          are re-encoded; with -f jxl each such JPEG piece is stored\n"
        "                          as JPEG XL that gives it back byte for byte, and other\n"
        "                          pictures become lossless JPEG XL\n"
        "      --keep-metadata     carry EXIF and XMP into JPEG, PNG, WebP, AVIF and JPEG XL\n"
        "                          pieces, without the orientation (applied) or the thumbnail,\n"
        "                          and without GPS\n"
        "      --keep-gps          with them the GPS position too (implies --keep-metadata)\n"
        "      --gif-256           GIF pieces as one frame of at most 256 colours, dithered\n"
        "                          (default: pieces of more colours are stored as exact tiles)\n"
        "      --split-spreads[=RATIO]\n"
        "                          split a page wider than RATIO times its height (default\n"
        "                          " + d.spreadRatioText + ") down its middle into two pages before it is shrunk\n"
        "                          and cut, read left then right (with --reverse right then\n"
        "                          left) and numbered on as the spread's pieces\n"
        "      --keep-spreads      with --split-spreads: the whole spread too, before its halves\n"
        "      --trim[=TOL]        trim each picture's uniform border before it is shrunk and\n"
        "                          cut: the edge rows and columns whose pixels all lie within\n"
        "                          TOL, 0 to 255 (default " + d.trimToleranceText + "), of its edge's colour; a picture\n"
        "                          that is all border is kept as it is; with --join the chapter\n"
        "                          is trimmed as one picture (never between its pages)\n"
        "      --trim-margin N     with --trim: keep N pixels of the border (default " + d.trimMarginText + ")\n"
        "      --pyramid KIND      each picture as a zoomable pyramid of tiles in place of\n"
        "                          pieces: dz (NAME.dzi, NAME_files/L/C_R.jpg), iiif or iiif3\n"
        "                          (NAME/info.json and static tiles), zoomify\n"
        "                          (NAME/ImageProperties.xml, NAME/TileGroupN/Z-X-Y.jpg) or\n"
        "                          xyz (NAME/Z/X/Y.jpg); -f and -q are the tiles'\n"
        "      --tile-size N       tiles of N pixels, 16 to 8192 (default 254 for dz, else 256)\n"
        "      --overlap N         with --pyramid dz: tiles reach N pixels into their\n"
        "                          neighbours (default 1)\n"
        "      --iiif-id URL       the base of an IIIF pyramid's identifier (default: its name)\n"
        "  -j, --jobs N            threads, 1 up to the number of cores (default: all cores;\n"
        "                          a larger number uses all cores)\n"
        "  -h, --help              show this help\n"
        "      --version           show the version\n"
        "\n"
        "Pieces are named PREFIX + 5-digit picture number + 2-digit piece number, e.g. 0001401.jpg.\n"
        "Every failed picture or piece gets a line on stderr saying why.\n"
        "Exit status: 0 all pictures cut, 1 some picture or piece failed, 2 the run was refused,\n"
        "129, 130, 131, 141 or 143 stopped by SIGHUP, SIGINT, SIGQUIT, SIGPIPE or SIGTERM after the piece in hand.\n";
    // clang-format on
}

}  // namespace qelvar::cli
