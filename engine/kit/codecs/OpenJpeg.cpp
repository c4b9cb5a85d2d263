/*
 * Joins OpenJPEG to bytes in memory: makeStream gives the library read, write, skip and seek
 * callbacks that move a MemoryStream's position, silence keeps only the codec's first error in a
 * LibraryError, and codecThreads sizes the thread pool. Both structs are passed by address and not
 * owned, so they must outlive the stream and codec that use them.
 */
#include "engine/kit/codecs/OpenJpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace qelvar::kit::openjpeg {

namespace {

// Measured on two cores, each picture decoded on its own: 200 pictures of
// 64 × 64 take 0.6 times as long without the pool, at 128 × 128 it is even,
// from 256 × 256 on the threads win (0.7 times as long, 0.5 from 1024 × 1024).
constexpr std::uint64_t kPixelsWorthThreads = 128 * 128;

// Once text is set, later errors are dropped; the copy is cut to 255 characters and trailing line
// ends and spaces are trimmed, so "bad marker\n" is kept as "bad marker".
void keepFirstMessage(const char* message, void* user) {
    auto* error = static_cast<LibraryError*>(user);
    if (error->any() || !message) return;
    std::snprintf(error->text, sizeof error->text, "%s", message);
    for (std::size_t n = std::strlen(error->text); n > 0 && (error->text[n - 1] == '\n' || error->text[n - 1] == ' ');)
        error->text[--n] = 0;
}

void ignoreMessage(const char*, void*) {}

OPJ_SIZE_T readFn(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // Past the end, (OPJ_SIZE_T)-1 tells OpenJPEG the stream has ended; otherwise as many wanted
    // bytes as remain are copied, e.g. 100 asked with 40 left gives 40.
    if (s->pos >= s->size) return OPJ_SIZE_T(-1);
    const std::size_t n = std::min<std::uint64_t>(bytes, s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    return n;
}

OPJ_SIZE_T writeFn(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // Called from OpenJPEG's frames: a refusal is an error return, not an exception.
    try {
        // After a seek back, writes overwrite earlier bytes; writing past the end grows the buffer
        // and zero-fills any gap a seek beyond it left.
        if (s->pos + bytes > s->out->size()) s->out->resize(std::size_t(s->pos + bytes));
    } catch (const std::bad_alloc&) {
        s->memoryRefused = true;
        return OPJ_SIZE_T(-1);
    }
    std::memcpy(s->out->data() + s->pos, buffer, bytes);
    s->pos += bytes;
    s->size = s->out->size();
    return bytes;
}

OPJ_OFF_T skipFn(OPJ_OFF_T bytes, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    // Only a skip to before the start is refused; a forward skip may pass the end, and the next
    // read then reports the end.
    if (bytes < 0 && std::uint64_t(-bytes) > s->pos) return -1;
    s->pos += bytes;
    return bytes;
}

OPJ_BOOL seekFn(OPJ_OFF_T position, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (position < 0 || (s->out == nullptr && std::uint64_t(position) > s->size)) return OPJ_FALSE;
    s->pos = std::uint64_t(position);
    return OPJ_TRUE;
}

}  // namespace

int codecThreads(std::uint64_t pixels) {
    // 256 × 256 = 65,536 pixels gets the core count clamped to 1..4, with a reported 0 becoming 1;
    // 100 × 100 stays on the calling thread.
    if (!opj_has_thread_support() || pixels < kPixelsWorthThreads) return 0;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

void silence(opj_codec_t* codec, LibraryError& error) {
    opj_set_info_handler(codec, ignoreMessage, nullptr);
    opj_set_warning_handler(codec, ignoreMessage, nullptr);
    opj_set_error_handler(codec, keepFirstMessage, &error);
}

StreamPtr makeStream(MemoryStream& memory, bool reading) {
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, reading ? OPJ_TRUE : OPJ_FALSE));
    if (!stream) return nullptr;
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    if (reading) {
        opj_stream_set_user_data_length(stream.get(), memory.size);
        opj_stream_set_read_function(stream.get(), readFn);
    } else {
        opj_stream_set_write_function(stream.get(), writeFn);
    }
    opj_stream_set_skip_function(stream.get(), skipFn);
    opj_stream_set_seek_function(stream.get(), seekFn);
    return stream;
}

}  // namespace qelvar::kit::openjpeg
