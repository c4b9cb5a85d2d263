// A batch's pieces gathered into one archive (.cbz or .zip) in place of
// loose files. The pieces are written to a hidden folder in the destination
// first; once the batch is done they are stored, in name order and without
// compression (they are compressed pictures already), into a temporary
// file that is renamed to the archive's name only when it is complete. A
// batch that is stopped or fails leaves no archive and no folder behind.
#pragma once

#include "engine/job/CutJob.h"
#include "engine/plan/PieceNames.h"  // ArchivePath

#include <optional>
#include <utility>
#include <vector>
#include <string>

struct zip;

namespace qelvar {

class PieceArchive {
public:
    PieceArchive() = default;
    ~PieceArchive() { discard(); }
    PieceArchive(const PieceArchive&) = delete;
    PieceArchive& operator=(const PieceArchive&) = delete;

    // Makes the hidden folder the pieces go to, in `destFolder`; empty when
    // it cannot be made (the pieces then fail, each saying why).
    std::string begin(const std::string& destFolder);
    // A comic archive (.cbz) describes itself in a ComicInfo.xml, carrying
    // the source's own (`sourceXml`, empty for none).
    void describe(std::string sourceXml, bool rightToLeft) {
        m_comic = true;
        m_sourceXml = std::move(sourceXml);
        m_rightToLeft = rightToLeft;
    }
    // Writes the archive at `path` from the pieces written so far; the
    // reason when it could not. The hidden folder is gone either way.
    std::optional<std::string> finish(const std::string& path);
    // Said of the last archive written, though it was written (a source's
    // description left out); empty when there is nothing to say.
    const std::string& note() const { return m_note; }
    // Forgets the pieces.
    void discard();

private:
    std::optional<std::string> addComicInfo(::zip* archive, const std::vector<std::string>& names);

    std::string m_folder;
    bool m_comic = false;
    std::string m_sourceXml;
    bool m_rightToLeft = false;
    std::string m_note;
    std::string m_comicInfo;  // the bytes libzip reads when the archive is closed
    int m_folderLock = -1;    // keeps a run's clean-up off the folder while it is in use
};

}  // namespace qelvar
