#include "engine/kit/codecs/SharedLibrary.h"

#include <dlfcn.h>

namespace qelvar::kit {

// Never closed: decoders keep their tables for the life of the process, and
// closing libraries that started threads or registered exit handlers is
// what makes programs crash on their way out.
SharedLibrary::SharedLibrary(const char* soname) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        error_ = reason ? reason : std::string(soname) + ": cannot be opened";
    }
}

void* SharedLibrary::lookUp(const char* name) {
    if (!handle_) return nullptr;
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address && error_.empty()) {
        const char* reason = dlerror();
        error_ = reason ? reason : std::string(name) + ": no such function";
    }
    return address;
}

}  // namespace qelvar::kit
