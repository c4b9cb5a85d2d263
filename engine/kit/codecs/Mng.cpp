// MNG and JNG reading over libmng: the first frame, composed on an RGBA
// canvas from memory.
//
// libmng is a player: it reads, draws each frame on our canvas, calls the
// refresh callback when a frame is complete and asks for a timer before the
// next one, at which point it hands control back. Frames without a delay
// follow at once, and loops without one would play for ever, so libmng gets
// a copy of the file whose loops run once (which cannot change the first
// frame). The copy also lacks the colour-space chunks: like the kit's PNG
// reader, this one gives the colours as stored.
#include "engine/kit/codecs/ByteReader.h"
#include "engine/kit/codecs/Codec.h"

#include <libmng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

namespace qelvar::kit {

namespace {

// libmng keeps decoded images besides the canvas; no single one of them may
// exceed what the kit would accept as a picture with alpha.
constexpr std::size_t kMaxAllocation = std::size_t(kMaxPixelBytes) * 4 / 3;

struct MngReader {
    ByteSpan in;
    std::size_t pos = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> canvas;  // R, G, B, A rows
    Picture* out = nullptr;            // receives the first complete frame
    bool frameDone = false;
    Error error;  // the first reason to stop, ours or libmng's
};

// What libmng's own error numbers mean to the kit.
ErrorCode codeOf(mng_int32 libraryError) {
    switch (libraryError) {
    case MNG_OUTOFMEMORY: return ErrorCode::OutOfMemory;
    case MNG_UNEXPECTEDEOF: return ErrorCode::Truncated;
    case MNG_IMAGETOOLARGE: return ErrorCode::OverMemoryCap;
    case MNG_UNSUPPORTEDNEED: return ErrorCode::Unsupported;
    default: return ErrorCode::Corrupt;
    }
}

// Every callback runs inside libmng's frames, so none lets an exception out:
// a failure is kept and libmng is told to stop.
template <typename Body>
bool caught(MngReader& r, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (!r.error.failed()) r.error.set(ErrorCode::OutOfMemory, "Out of memory");
    } catch (...) {
        if (!r.error.failed()) r.error.set(ErrorCode::Corrupt, "Codec failure");
    }
    return false;
}

MngReader& readerOf(mng_handle handle) { return *static_cast<MngReader*>(mng_get_userdata(handle)); }

// libmng loses some of its row buffers when a damaged JNG stops it halfway,
// so every block it takes is noted, and what mng_cleanup leaves is freed by
// the decode that owns it. libmng runs on the decoding thread only.
thread_local std::unordered_set<void*>* t_blocks = nullptr;

// libmng expects its memory cleared.
mng_ptr MNG_DECL allocate(mng_size_t bytes) {
    if (bytes > kMaxAllocation) return nullptr;
    void* p = std::calloc(1, bytes);
    if (p && t_blocks) {
        try {
            t_blocks->insert(p);
        } catch (const std::bad_alloc&) {
            std::free(p);
            return nullptr;
        }
    }
    return p;
}

void MNG_DECL release(mng_ptr p, mng_size_t) {
    if (t_blocks) t_blocks->erase(p);
    std::free(p);
}

// The blocks of one decode, from before mng_initialize to after mng_cleanup.
class BlockTracker {
public:
    BlockTracker() { t_blocks = &m_blocks; }
    ~BlockTracker() {
        t_blocks = nullptr;
        for (void* p : m_blocks) std::free(p);
    }
    BlockTracker(const BlockTracker&) = delete;
    BlockTracker& operator=(const BlockTracker&) = delete;

private:
    std::unordered_set<void*> m_blocks;
};

mng_bool MNG_DECL openStream(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL closeStream(mng_handle) { return MNG_TRUE; }

mng_bool MNG_DECL readData(mng_handle handle, mng_ptr buffer, mng_uint32 wanted, mng_uint32p got) {
    MngReader& r = readerOf(handle);
    const std::size_t n = std::min<std::size_t>(wanted, r.in.size - r.pos);
    std::memcpy(buffer, r.in.data + r.pos, n);
    r.pos += n;
    *got = mng_uint32(n);
    return MNG_TRUE;
}

mng_bool MNG_DECL processHeader(mng_handle handle, mng_uint32 width, mng_uint32 height) {
    MngReader& r = readerOf(handle);
    return caught(r,
                  [&] {
                      if (width == 0 || height == 0) return r.error.set(ErrorCode::Corrupt, "Empty MNG frame");
                      if (!Picture::fitsMemoryCap(width, height, 32))
                          return r.error.set(ErrorCode::OverMemoryCap, overMemoryCapText(width, height, 32));
                      r.width = width;
                      r.height = height;
                      r.canvas.assign(std::size_t(width) * height * 4, 0);
                      return mng_set_canvasstyle(handle, MNG_CANVAS_RGBA8) == MNG_NOERROR;
                  })
               ? MNG_TRUE
               : MNG_FALSE;
}

mng_ptr MNG_DECL canvasLine(mng_handle handle, mng_uint32 line) {
    MngReader& r = readerOf(handle);
    return r.canvas.data() + std::size_t(std::min(line, r.height - 1)) * r.width * 4;
}

bool toPicture(const MngReader& r, Picture& out, Error& error) {
    bool opaque = true;
    for (std::size_t i = 3; i < r.canvas.size() && opaque; i += 4) opaque = r.canvas[i] == 255;
    if (!out.create(r.width, r.height, 24, !opaque)) {
        error = out.error();
        return false;
    }
    for (std::uint32_t y = 0; y < r.height; ++y) {
        const std::uint8_t* src = r.canvas.data() + std::size_t(y) * r.width * 4;
        std::uint8_t* dst = out.row(y);
        std::uint8_t* alpha = out.alphaRow(y);
        for (std::uint32_t x = 0; x < r.width; ++x) {
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
            if (alpha) alpha[x] = src[4 * x + 3];
        }
    }
    return true;
}

// libmng goes on drawing the frames that follow without a pause, so the
// first one is taken as soon as it is complete.
mng_bool MNG_DECL refresh(mng_handle handle, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
    MngReader& r = readerOf(handle);
    caught(r, [&] {
        if (!r.frameDone) r.frameDone = toPicture(r, *r.out, r.error);
        return true;
    });
    return MNG_TRUE;
}

mng_uint32 MNG_DECL tickCount(mng_handle) { return 0; }
mng_bool MNG_DECL setTimer(mng_handle, mng_uint32) { return MNG_TRUE; }

mng_bool MNG_DECL keepError(mng_handle handle, mng_int32 code, mng_int8, mng_chunkid, mng_uint32, mng_int32, mng_int32,
                            mng_pchar text) {
    MngReader& r = readerOf(handle);
    caught(r, [&] {
        if (!r.error.failed() && text) r.error.set(codeOf(code), text);
        return false;
    });
    return MNG_FALSE;
}

bool hasSignature(ByteSpan in) {
    static const std::uint8_t tail[6] = {'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (in.size < 8) return false;
    const bool mng = in.data[0] == 0x8A && in.data[1] == 'M';
    const bool jng = in.data[0] == 0x8B && in.data[1] == 'J';
    return (mng || jng) && std::memcmp(in.data + 2, tail, 6) == 0;
}

void putBigEndian32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}

// The file as libmng gets it: loops (LOOP chunks, and TERM asking for the
// whole animation again) cut to one pass, gAMA, cHRM, sRGB and iCCP left out.
// Whatever follows a damaged chunk length is passed on untouched for libmng
// to judge.
std::vector<std::uint8_t> prepareForPlayback(ByteSpan in) {
    std::vector<std::uint8_t> out(in.data, in.data + 8);
    out.reserve(in.size);
    std::size_t p = 8;
    while (in.size - p >= 12) {
        const std::uint32_t length = ByteReader::u32be(in.data + p);
        if (length > in.size - p - 12) break;
        const std::uint8_t* type = in.data + p + 4;
        const std::size_t chunkSize = std::size_t(length) + 12;
        const bool colourSpace = std::memcmp(type, "gAMA", 4) == 0 || std::memcmp(type, "cHRM", 4) == 0 ||
                                 std::memcmp(type, "sRGB", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0;
        if (!colourSpace) {
            const std::size_t at = out.size();
            out.insert(out.end(), in.data + p, in.data + p + chunkSize);
            std::uint8_t* data = out.data() + at + 8;
            bool changed = false;
            if (std::memcmp(type, "LOOP", 4) == 0 && length >= 5 && ByteReader::u32be(data + 1) > 1) {
                putBigEndian32(data + 1, 1);
                changed = true;
            } else if (std::memcmp(type, "TERM", 4) == 0 && length >= 1 && data[0] == 3) {
                data[0] = 0;  // show the last frame instead of starting again
                changed = true;
            }
            if (changed) putBigEndian32(data + length, std::uint32_t(crc32(0, data - 4, length + 4)));
        }
        p += chunkSize;
    }
    out.insert(out.end(), in.data + p, in.data + in.size);
    return out;
}

bool setUp(mng_handle h) {
    return mng_setcb_openstream(h, openStream) == MNG_NOERROR && mng_setcb_closestream(h, closeStream) == MNG_NOERROR &&
           mng_setcb_readdata(h, readData) == MNG_NOERROR && mng_setcb_processheader(h, processHeader) == MNG_NOERROR &&
           mng_setcb_getcanvasline(h, canvasLine) == MNG_NOERROR && mng_setcb_refresh(h, refresh) == MNG_NOERROR &&
           mng_setcb_gettickcount(h, tickCount) == MNG_NOERROR && mng_setcb_settimer(h, setTimer) == MNG_NOERROR &&
           mng_setcb_errorproc(h, keepError) == MNG_NOERROR && mng_set_doprogressive(h, MNG_FALSE) == MNG_NOERROR;
}

}  // namespace

bool decodeMng(ByteSpan in, Picture& out, Error& error) {
    if (!hasSignature(in)) {
        return error.set(ErrorCode::NotThisFormat, "Not an MNG or JNG file");
    }
    const std::vector<std::uint8_t> playable = prepareForPlayback(in);
    BlockTracker blocks;
    MngReader reader;
    reader.in = {playable.data(), playable.size()};
    reader.out = &out;
    mng_handle handle = mng_initialize(&reader, allocate, release, MNG_NULL);
    if (!handle) {
        return error.set(ErrorCode::OutOfMemory, "Out of memory");
    }
    mng_retcode result = setUp(handle) ? mng_readdisplay(handle) : MNG_FUNCTIONINVALID;
    mng_cleanup(&handle);
    // A frame that was completed stands even if libmng stumbles afterwards.
    if (!reader.frameDone) {
        if (reader.error.failed())
            error = reader.error;
        else
            error.set(codeOf(result), "Bad MNG data (" + std::to_string(result) + ")");
        out.destroy();
        return false;
    }
    return true;
}

}  // namespace qelvar::kit
