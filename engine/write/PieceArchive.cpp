#include "engine/write/PieceArchive.h"

#include "engine/plan/PieceNames.h"
#include "engine/kit/Files.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qelvar {

namespace fs = std::filesystem;

std::string PieceArchive::begin(const std::string& destFolder) {
    discard();
    std::string folder;
    m_folderLock = kit::createTempFolder(destFolder, folder);
    if (m_folderLock >= 0) m_folder = folder;
    return m_folder;
}

void PieceArchive::discard() {
    if (m_folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    m_folder.clear();
    ::close(m_folderLock);
    m_folderLock = -1;
}

std::optional<std::string> PieceArchive::finish(const std::string& path) {
    if (m_folder.empty()) return "the pieces' folder could not be made";
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error) {
        discard();
        return error.message();
    }
    std::sort(names.begin(), names.end());

    std::error_code made;
    fs::create_directories(fs::path(path).parent_path(), made);
    // libzip writes a temporary file beside the archive and renames it only
    // once every entry is in; an archive that fails is discarded whole.
    int openError = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t why;
        zip_error_init_with_code(&why, openError);
        std::string reason = zip_error_strerror(&why);
        zip_error_fini(&why);
        discard();
        return reason;
    }
    std::optional<std::string> failure;
    for (const std::string& name : names) {
        zip_source_t* source = zip_source_file(archive, OutputPath(m_folder, name).c_str(), 0, -1);  // to its end
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            failure = zip_strerror(archive);
            break;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (!failure && zip_close(archive) != 0) failure = zip_strerror(archive);
    if (failure) zip_discard(archive);
    discard();
    return failure;
}

}  // namespace qelvar
