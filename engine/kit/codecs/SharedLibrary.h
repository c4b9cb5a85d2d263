// A codec library opened on first use instead of linked.
//
// libavif, libheif and libjxl bring AV1 and HEVC encoders and some forty
// further libraries with them, LibRaw its colour management and OpenMP.
// Linked, they are mapped and relocated at the start of every run, which
// costs each run several MiB and milliseconds though most runs never meet
// those formats. Their decoders open them by soname the first time a file of
// theirs arrives, and reach their functions through a table of pointers typed
// from the library's own header:
//
//     struct Libfoo {
//         SharedLibrary library{"libfoo.so.1"};
//         QELVAR_SHARED_FUNCTION(library, foo_decode);   // calls as foo_decode(...)
//     };
//
// A library or function that is missing leaves the library not ok(), with
// the loader's reason in error(); the decoder then reports the format as
// unsupported instead of failing to start.
#pragma once

#include <string>

namespace qelvar::kit {

class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Null, with the reason kept in error(), when the library lacks the name.
    template <typename Function>
    Function function(const char* name) {
        return reinterpret_cast<Function>(lookUp(name));
    }

private:
    void* lookUp(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

#define QELVAR_SHARED_FUNCTION(library, name) decltype(&::name) name = (library).function<decltype(&::name)>(#name)

// The one table of its kind, opened and filled on first use, once, whichever
// threads ask at the same time.
template <typename Table>
const Table& sharedTable() {
    static const Table table;
    return table;
}

}  // namespace qelvar::kit
