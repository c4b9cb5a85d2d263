#include "engine/kit/StderrCapture.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace qelvar::kit {

std::mutex& stderrLock() {
    static std::mutex lock;
    return lock;
}

std::string captureStderr(const std::function<void()>& call) {
    const std::lock_guard<std::mutex> held(stderrLock());
    std::fflush(stderr);
    const std::unique_ptr<FILE, int (*)(FILE*)> sink(std::tmpfile(), std::fclose);
    const int saved = sink ? ::dup(STDERR_FILENO) : -1;
    if (saved < 0 || ::dup2(::fileno(sink.get()), STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        call();
        return {};
    }
    {
        // Put back whatever way the call ends.
        struct Restore {
            int saved;
            ~Restore() {
                std::fflush(stderr);
                ::dup2(saved, STDERR_FILENO);
                ::close(saved);
            }
        } restore{saved};
        call();
    }
    char buffer[4096];
    std::rewind(sink.get());
    return std::string(buffer, std::fread(buffer, 1, sizeof buffer, sink.get()));
}

}  // namespace qelvar::kit
