// A pyramid's files written whole or not at all: its tiles and describing
// files go into a hidden folder in the destination, and only once every one
// of them is written are they moved into place, the file a viewer opens
// last. A pyramid that is stopped or fails leaves nothing behind.
#pragma once

#include "engine/cut/Pyramid.h"
#include "engine/write/PyramidLayout.h"
#include "engine/kit/Picture.h"

#include <optional>
#include <string>

namespace qelvar {

class PyramidWriter {
public:
    PyramidWriter() = default;
    ~PyramidWriter() { discard(); }
    PyramidWriter(const PyramidWriter&) = delete;
    PyramidWriter& operator=(const PyramidWriter&) = delete;

    // Makes the hidden folder in destFolder and the layout's folders in it;
    // the reason when it cannot.
    std::optional<std::string> begin(const std::string& destFolder, PyramidLayout layout);
    // Encodes one tile and writes it under each of its names; the reason
    // when it cannot. Threads may write different tiles at once.
    std::optional<std::string> writeTile(const PyramidTile& tile, float quality, kit::Format format) const noexcept;
    // Writes the describing files and puts the pyramid in place, replacing
    // one of the same name; the reason when it cannot, and nothing is then
    // left of it. The hidden folder is gone either way.
    std::optional<std::string> finish();
    void discard();

    const PyramidLayout& layout() const { return m_layout; }

private:
    std::string m_destFolder;
    std::string m_folder;
    int m_folderLock = -1;  // keeps a run's clean-up off the folder while it is in use
    PyramidLayout m_layout;
};

}  // namespace qelvar
