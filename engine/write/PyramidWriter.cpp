/*
 * Writes a pyramid all or nothing. begin makes a hidden temporary folder in the destination, kept
 * open through a descriptor, and builds the layout's folders inside it. writeTile encodes each
 * tile and writes it straight into that folder, padding map tiles to full squares. finish writes
 * the describing files, moves any same-named pyramid into a .replaced folder inside the hidden
 * one, renames the entries into the destination, and then removes the hidden folder. discard,
 * which begin and the destructor also run, deletes the hidden folder and closes the descriptor.
 */
#include "engine/write/PyramidWriter.h"

#include "engine/plan/PieceNames.h"
#include "engine/kit/Files.h"
#include "engine/kit/Io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qelvar {

namespace fs = std::filesystem;

namespace {

// A file in the hidden folder: nothing else can see it, so it needs no
// temporary name of its own.
std::optional<std::string> writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // O_TRUNC lets a second write to the same path replace the first copy.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return path + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is reported as a full disk. The descriptor is closed before the
        // reason is returned.
        if (n <= 0) {
            const std::string why = path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            return why;
        }
        done += std::size_t(n);
    }
    // A failing close is reported too, so a file counts as written only when close succeeds.
    if (::close(fd) != 0) return path + ": " + std::strerror(errno);
    return std::nullopt;
}

bool keepsTransparency(kit::Format format) {
    return format == kit::Format::Png || format == kit::Format::Webp || format == kit::Format::Avif ||
           format == kit::Format::Jxl;
}

// A tile made a full square: the picture's pixels at the top left, the rest
// transparent where the format can say so and white where it cannot.
bool padded(const kit::Picture& band, const kit::Box& box, std::uint32_t side, kit::Format format, kit::Picture& out) {
    // Padding is transparent when the band has alpha or the format can store it. An opaque band
    // going to JPEG gets white padding instead.
    const bool alpha = band.hasAlpha() || keepsTransparency(format);
    if (!out.create(side, side, 24, alpha)) return false;
    for (std::uint32_t y = 0; y < side; ++y) {
        std::memset(out.row(y), alpha ? 0 : 255, std::size_t(side) * 3);
        if (alpha) std::memset(out.alphaRow(y), 0, side);
    }
    const std::uint32_t width = box.right - box.left;
    // Each box row goes to the same row of the square, counted from its top. The box must fit
    // within side × side.
    for (std::uint32_t y = box.top; y < box.bottom; ++y) {
        std::memcpy(out.row(y - box.top), band.row(y) + std::size_t(box.left) * 3, std::size_t(width) * 3);
        if (alpha)
            band.hasAlpha() ? (void)std::memcpy(out.alphaRow(y - box.top), band.alphaRow(y) + box.left, width)
                            : (void)std::memset(out.alphaRow(y - box.top), 255, width);
    }
    out.setResolution(band.xDpi(), band.yDpi());
    out.copyMetadataFrom(band);
    return true;
}

}  // namespace

std::optional<std::string> PyramidWriter::begin(const std::string& destFolder, PyramidLayout layout) {
    // Any hidden folder from an earlier pyramid is removed first.
    discard();
    m_destFolder = destFolder;
    m_layout = std::move(layout);
    std::string folder;
    m_folderLock = kit::createTempFolder(destFolder, folder);
    if (m_folderLock < 0)
        return "the pyramid's folder could not be made in " + destFolder + ": " + std::strerror(errno);
    m_folder = folder;
    // folders() lists parents first, which the non-recursive create_directory needs.
    for (const std::string& sub : m_layout.folders()) {
        std::error_code error;
        fs::create_directory(OutputPath(m_folder, sub), error);
        if (error) return OutputPath(m_folder, sub) + ": " + error.message();
    }
    return std::nullopt;
}

std::optional<std::string> PyramidWriter::writeTile(const PyramidTile& tile, float quality,
                                                    kit::Format format) const noexcept {
    try {
        kit::Picture square;
        kit::PictureView view = tile.band->view(tile.box);
        const std::uint32_t width = view.width, height = view.height;
        // Only map tiles are padded. Example: a 100×256 edge tile becomes a 256×256 square.
        if (m_layout.padsTiles() && (width < m_layout.shape.tileSize || height < m_layout.shape.tileSize)) {
            if (!padded(*tile.band, tile.box, m_layout.shape.tileSize, format, square)) return square.lastError();
            view = square.view();
        }
        view.quality = quality;
        std::vector<std::uint8_t> bytes;
        kit::Error error;
        if (!kit::encodeView(view, format, bytes, error)) return error.text();
        // The unpadded width and height name the tile, so IIIF size names match the real pixels.
        for (const std::string& name : m_layout.tilePaths(tile.level, tile.column, tile.row, width, height)) {
            const std::string path = OutputPath(m_folder, name);
            std::error_code ignored;
            // IIIF names each tile's folder after its region.
            if (m_layout.kind == PyramidKind::Iiif2 || m_layout.kind == PyramidKind::Iiif3)
                fs::create_directories(fs::path(path).parent_path(), ignored);
            if (auto why = writeBytes(path, bytes)) return why;
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("the tile could not be written");
    }
}

std::optional<std::string> PyramidWriter::finish() {
    // An empty folder means begin did not succeed or discard has already run.
    if (m_folder.empty()) return "the pyramid's folder could not be made";
    for (const auto& [name, text] : m_layout.descriptors()) {
        if (auto why = writeBytes(OutputPath(m_folder, name), {text.begin(), text.end()})) {
            discard();
            return why;
        }
    }
    // A pyramid of the same name is moved into the hidden folder, to go with it.
    const std::vector<std::string> entries = m_layout.entries();
    // Each replaced entry is stored under its index in entries, so it can be put back at the same
    // name.
    const std::string old = OutputPath(m_folder, ".replaced");
    std::error_code error;
    fs::create_directory(old, error);
    for (std::size_t i = 0; i < entries.size() && !error; ++i) {
        const std::string target = OutputPath(m_destFolder, entries[i]);
        // symlink_status moves a link itself rather than what it points to. The loop stops at the
        // first error, including one from making .replaced.
        if (fs::symlink_status(target, error).type() != fs::file_type::not_found)
            fs::rename(target, OutputPath(old, std::to_string(i)), error);
        else
            error.clear();
    }
    // Entries move in entries() order, so the file a viewer opens arrives last.
    for (std::size_t i = 0; i < entries.size() && !error; ++i)
        fs::rename(OutputPath(m_folder, entries[i]), OutputPath(m_destFolder, entries[i]), error);
    if (error) {
        // Whatever went in is taken out again; what was replaced is put back.
        std::error_code ignored;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string target = OutputPath(m_destFolder, entries[i]);
            const std::string replaced = OutputPath(old, std::to_string(i));
            // An entry still in the hidden folder was never moved in, so only its replaced copy is
            // put back. An entry that was moved in is deleted first.
            if (fs::exists(OutputPath(m_folder, entries[i]), ignored)) {
                if (fs::exists(replaced, ignored)) fs::rename(replaced, target, ignored);
                continue;
            }
            fs::remove_all(target, ignored);
            if (fs::exists(replaced, ignored)) fs::rename(replaced, target, ignored);
        }
    }
    // The message is taken before discard. On success, discard also deletes .replaced and the old
    // pyramid in it.
    const std::string why = error ? error.message() : "";
    discard();
    if (!why.empty()) return why;
    return std::nullopt;
}

void PyramidWriter::discard() {
    if (m_folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    m_folder.clear();
    ::close(m_folderLock);
    m_folderLock = -1;
}

}  // namespace qelvar
