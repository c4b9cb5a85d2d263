// The kit's calls into the file system, in one place so that everything
// above it is portable C++.
#pragma once

#include "engine/kit/rows/ByteInput.h"
#include "engine/kit/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelvar::kit {

struct ArchiveEntryPath;

// Which file a path names, whatever its spelling: two paths name the same
// file exactly when their identities are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};
// Nothing when the path names no file that can be examined.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// A regular file opened for reading, read in parts so that no more of it is
// held than a picture needs. Opening refuses what is no regular file, and a
// named pipe without waiting for a writer; a file that shrinks while read
// yields what was there.
// Decoders that read in blocks take it as their ByteInput. A path naming an
// entry of an archive (Archive.h) opens that entry's data as the file.
class InputFile final : public ByteInput {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() override;

    bool open(const std::string& path, Error& error);
    std::uint64_t size() const override { return m_size; }
    // Up to `count` bytes from `offset`; fewer where the file ends.
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count);
    std::size_t read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override { return readAt(offset, dst, n); }
    // The file's first `count` bytes (at most its size) in a buffer of their
    // own. Over 1 GiB is refused before anything is read.
    bool readStart(std::uint64_t count, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size, Error& error);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    bool openEntry(const ArchiveEntryPath& path, Error& error);
    std::unique_ptr<ByteInput> m_entry;
};

// The process's umask as it was at start; the kit never sets it, and gives
// what it makes the modes that umask leaves.
unsigned startUmask();

// A new temporary file in `folder`, held (locked) by this process while its
// descriptor or a duplicate is open, so that a later run can tell a file in
// use from one a killed run left behind. Its name is a dot, "qelvar-", six
// random characters and ".tmp": every piece name ends in a picture format's
// extension, so no piece name, whatever its prefix, can ever take that form.
// It is locked before its name appears (or its name is checked again after
// the lock), so a clean-up beside it never finds it unlocked.
// Answers the descriptor, or -1 with errno set.
int createTempFile(const std::string& folder, std::string& path);
bool isTempFileName(const std::string& name);

// A hidden folder for files that are gathered before they become one (an
// archive's pieces), made in `folder` and locked as the temporary files are,
// for as long as the descriptor answered stays open; -1 with errno set when
// it cannot be made. Its name is ".qelvar-pieces-" and six random
// characters: no piece name, which ends in an extension, takes that form.
int createTempFolder(const std::string& folder, std::string& path);

// Removes from `folder` the temporary files and folders of the forms above
// that no live process holds, as a run killed outright (SIGKILL, a power
// cut) leaves them, and those older than a day whatever holds them; answers
// what was removed.
struct RemovedTemp {
    std::string path;
    bool folder = false;
};
std::vector<RemovedTemp> removeStaleTempFiles(const std::string& folder);

// Writes bytes to a file so that a failure never leaves a truncated file nor
// destroys what was there: a temporary file in the same folder is renamed
// into place only after every byte was written (there is no fsync, so a
// power cut can still lose a piece just written).
// Replace::Never refuses a name taken by the time the file is put in place,
// in the same step that puts it there (ErrorCode::NameTaken).
enum class Replace { Always, Never };
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, Error& error,
                         Replace replace = Replace::Always);

// The two halves of that, for files that must all be complete before any is
// put in place: the bytes in a new temporary file in the folder of the path
// `beside`, kept locked (so that no run's clean-up takes it for a stale one)
// until it is renamed to its path or removed.
struct TemporaryFile {
    std::string path;
    int lock = -1;
};
bool writeTemporaryFile(const std::string& beside, const std::vector<std::uint8_t>& bytes, TemporaryFile& aside,
                        Error& error);
// Bytes at `offset` of aside's file, made as writeTemporaryFile makes it
// when there is none yet: a piece written as its encoder gives its bytes,
// in order or at their place. A failure removes the file.
bool writeTemporaryFileAt(const std::string& beside, const std::vector<std::uint8_t>& bytes, std::uint64_t offset,
                          TemporaryFile& aside, Error& error);
bool commitTemporaryFile(TemporaryFile& aside, const std::string& path, Error& error,
                         Replace replace = Replace::Always);
void removeTemporaryFile(TemporaryFile& aside);

}  // namespace qelvar::kit
