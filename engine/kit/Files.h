// The kit's calls into the file system, in one place so that everything
// above it is portable C++.
#pragma once

#include "engine/kit/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelvar::kit {

// Which file a path names, whatever its spelling: two paths name the same
// file exactly when their identities are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};
// Nothing when the path names no file that can be examined.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// The whole of a regular file in a buffer of its size. Files over 1 GiB are
// refused before they are read; a named pipe is refused without waiting for a
// writer; a file that shrinks while read yields what was there.
bool readWholeFile(const std::string& path, std::unique_ptr<std::uint8_t[]>& bytes, std::size_t& size, Error& error);

// Writes bytes to a file so that a failure never leaves a truncated file nor
// destroys what was there: a temporary file in the same folder is renamed
// into place only after every byte was written (there is no fsync, so a
// power cut can still lose a piece just written).
bool writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes, Error& error);

}  // namespace qelvar::kit
