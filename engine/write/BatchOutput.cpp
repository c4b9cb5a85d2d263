/*
 * Keeps track of the batch whose pieces are being written. enter() first closes the previous batch
 * through leave(), then prepares either a plain folder or an archive for the new one. leave()
 * removes an empty chapter folder it made. For an archive, leave() finishes it, or gives a reason
 * when failures were counted since enter().
 */
#include "engine/write/BatchOutput.h"

#include "engine/kit/Files.h"
#include "engine/source/ChapterArchive.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace qelvar {

void BatchOutput::enter(int batch) {
    // Entering the current batch again does nothing.
    if (batch == m_batch) return;
    leave();
    m_batch = batch;
    m_leftAlone = false;
    // This snapshot lets leave() count only this batch's failures.
    m_failuresBefore = m_tally.failures();
    const Batch& entered = m_plan.batches()[std::size_t(batch)];
    std::error_code ignored;
    if (m_job.archive == ArchiveKind::None) {
        m_folder = m_plan.folderOf(entered.rows.front());
        // Set only when the batch names a folder, create_directories actually made it (false when
        // it already existed), and the first row is a chapter. So leave() removes only a folder
        // this batch created.
        m_madeFolder = !entered.folder.empty() && std::filesystem::create_directories(m_folder, ignored) &&
                       IsChapterRow(m_rows.rowPath(entered.rows.front()));
        return;
    }
    m_archivePath = ArchivePath(m_job, entered.folder, m_rows.rowPath(entered.rows.front()));
    // When an existing archive is to be left alone, the batch is tallied as skipped, no folder is
    // set, and leave() returns early.
    m_leftAlone = m_job.skipExisting && kit::fileIdentity(m_archivePath).has_value();
    if (m_leftAlone) return m_tally.pieceSkipped(m_archivePath);
    const std::string parent = std::filesystem::path(m_archivePath).parent_path().string();
    std::filesystem::create_directories(parent, ignored);
    m_folder = m_archive.begin(parent);
    if (m_job.archive == ArchiveKind::Cbz)
        m_archive.describe(ComicInfoBeside(m_rows.rowPath(entered.rows.front())), m_job.reverseOrder);
}

void BatchOutput::leave() {
    // A chapter that gave nothing leaves no folder of its own behind.
    std::error_code ignored;
    if (std::exchange(m_madeFolder, false) && std::filesystem::is_empty(m_folder, ignored))
        std::filesystem::remove(m_folder, ignored);
    if (m_batch < 0 || m_job.archive == ArchiveKind::None || m_leftAlone) return;
    const int failures = m_tally.failures() - m_failuresBefore;
    const Batch& left = m_plan.batches()[std::size_t(m_batch)];
    std::optional<std::string> why;
    // For example, 2 failures gives the reason "2 pictures or pieces of it failed". A stopped run
    // neither finishes the archive nor reports it; the archive is just discarded.
    if (failures > 0 && !m_stop)
        why =
            std::to_string(failures) + (failures == 1 ? " picture or piece" : " pictures or pieces") + " of it failed";
    else if (!m_stop)
        why = m_archive.finish(m_archivePath);
    // A note is shown only when the archive was written or no reason was given.
    if (!why && !m_archive.note().empty()) m_tally.sink().noticeLine(m_archivePath, m_archive.note());
    // Discard runs after finish as well, so the archive's state is cleared before the next batch.
    m_archive.discard();
    m_batch = -1;
    if (why) m_tally.pieceFailed(left.rows.back(), m_archivePath, "the archive is not written: " + *why);
}

}  // namespace qelvar
