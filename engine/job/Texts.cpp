#include "engine/job/Texts.h"

#include <atomic>

namespace qelvar {

namespace {

// Read by every worker thread; atomic so that setting it is never a race,
// although it is set before any run starts.
std::atomic<TextTranslation> g_translation{nullptr};

}  // namespace

void SetTextTranslation(TextTranslation translation) { g_translation.store(translation); }

const char* Translated(const char* text) {
    const TextTranslation translation = g_translation.load();
    return translation ? translation(text) : text;
}

}  // namespace qelvar
