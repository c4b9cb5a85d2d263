#include "engine/write/PieceArchive.h"

#include "engine/plan/PieceNames.h"
#include "engine/kit/Files.h"
#include "engine/source/ChapterArchive.h"
#include "engine/source/PictureSizes.h"
#include "engine/write/ComicInfo.h"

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
    m_note.clear();
    std::string folder;
    m_folderLock = kit::createTempFolder(destFolder, folder);
    if (m_folderLock >= 0) m_folder = folder;
    return m_folder;
}

void PieceArchive::discard() {
    m_comic = false;
    m_sourceXml.clear();
    if (m_folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    m_folder.clear();
    ::close(m_folderLock);
    m_folderLock = -1;
}

// The files under `folder`, by their paths inside it, in name order. A
// pyramid's tiles lie in folders of their own, kept as they are.
static std::vector<std::string> filesUnder(const std::string& folder, std::error_code& error) {
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pages of the archive, each piece as its header and file say.
std::optional<std::string> PieceArchive::addComicInfo(zip_t* archive, const std::vector<std::string>& names) {
    std::vector<ComicPage> pages;
    for (const std::string& name : names) {
        if (!IsPageName(name)) continue;
        const std::string file = OutputPath(m_folder, name);
        ComicPage page;
        if (const auto facts = ProbePicture(file, ProbeDepth::Layout)) {
            page.width = facts->size.width;
            page.height = facts->size.height;
        }
        std::error_code error;
        page.bytes = fs::file_size(file, error);
        pages.push_back(page);
    }
    ComicInfoText made = MakeComicInfo(m_sourceXml, pages, m_rightToLeft);
    m_note = std::move(made.note);
    m_comicInfo = std::move(made.xml);
    zip_source_t* source = zip_source_buffer(archive, m_comicInfo.data(), m_comicInfo.size(), 0);
    if (!source || zip_file_add(archive, "ComicInfo.xml", source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source) zip_source_free(source);
        return std::string(zip_strerror(archive));
    }
    return std::nullopt;
}

std::optional<std::string> PieceArchive::finish(const std::string& path) {
    m_note.clear();
    if (m_folder.empty()) return "the pieces' folder could not be made";
    std::error_code error;
    const std::vector<std::string> names = filesUnder(m_folder, error);
    if (error) {
        discard();
        return error.message();
    }

    std::error_code made;
    fs::create_directories(fs::path(path).parent_path(), made);
    // A folder in the archive's place would make libzip's own words
    // ("Operation not supported") the reason.
    if (fs::is_directory(path, made)) {
        discard();
        return "a folder of that name is in its place";
    }
    // Built inside the hidden folder, which is locked while the run lives and
    // removed whole by a later run's clean-up when it does not: libzip's own
    // temporary file goes beside it, never loose in the destination. The
    // name ends in no picture extension, so no piece can have it.
    const std::string building = OutputPath(m_folder, "archive.partial");
    int openError = 0;
    zip_t* archive = zip_open(building.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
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
        zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        // A name that is no UTF-8 (a prefix or picture name in another
        // encoding) is stored as its bytes, as the loose piece is named.
        if (source && index < 0 && zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_INVAL) {
            zip_error_clear(archive);
            index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
        }
        if (index < 0) {
            if (source) zip_source_free(source);
            failure = zip_strerror(archive);
            break;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (!failure && m_comic) failure = addComicInfo(archive, names);
    if (!failure && zip_close(archive) != 0) failure = zip_strerror(archive);
    if (failure) zip_discard(archive);
    if (!failure) {
        fs::rename(building, path, made);
        if (made) failure = made.message();
    }
    discard();
    return failure;
}

}  // namespace qelvar
