#include "engine/plan/BatchCollisions.h"

#include "engine/kit/Files.h"
#include "engine/plan/PieceNames.h"

#include <filesystem>
#include <map>

namespace qelvar {

namespace {

// Where a batch comes from: the folder its pictures are in, for a folder of
// a tree; its first picture, for the destination's own batch.
struct Source {
    std::string shown;
    std::optional<kit::FileIdentity> folder;
};

Source sourceOf(const std::string& batchFolder, const std::string& path) {
    if (batchFolder.empty()) return {path, std::nullopt};
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return {folder, kit::fileIdentity(folder)};
}

}  // namespace

std::optional<KeepNameCollision> FindBatchCollision(const CutJob& job, LivePictureList& rows) {
    std::map<std::string, Source> batches;   // by folder under the destination
    std::map<std::string, Source> archives;  // by the archive's path
    for (int row = 0; row < rows.rowCount(); ++row) {
        const std::string path = rows.rowPath(row);
        const std::string folder = rows.rowFolder(row);
        const Source source = sourceOf(folder, path);
        const auto [batch, added] = batches.try_emplace(folder, source);
        if (!added) {
            if (!folder.empty() && source.folder && batch->second.folder && *source.folder != *batch->second.folder)
                return KeepNameCollision{batch->second.shown, source.shown, OutputPath(job.destFolder, folder)};
            continue;
        }
        if (job.archive == ArchiveKind::None) continue;
        const std::string archive = ArchivePath(job, folder, path);
        const auto [named, fresh] = archives.try_emplace(archive, source);
        if (!fresh) return KeepNameCollision{named->second.shown, source.shown, archive};
    }
    return std::nullopt;
}

std::string BatchCollisionMessage(const KeepNameCollision& collision) {
    return std::string(Translated(kBatchCollision)) + "\n" + collision.firstPath + "\n" + collision.secondPath +
           "\n→ " + collision.fileName;
}

}  // namespace qelvar
