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
#include <string>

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
    // Writes the archive at `path` from the pieces written so far; the
    // reason when it could not. The hidden folder is gone either way.
    std::optional<std::string> finish(const std::string& path);
    // Forgets the pieces.
    void discard();

private:
    std::string m_folder;
    int m_folderLock = -1;  // keeps a run's clean-up off the folder while it is in use
};

}  // namespace qelvar
