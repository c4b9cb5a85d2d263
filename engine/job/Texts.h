// Marks a text the window shows in the user's language: the window's
// translation tools find the engine's texts by this name, as they find the
// window's own. The window translates what the engine says itself, so for it
// the engine always uses the text as written.
#pragma once

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace qelvar {

// A front end without a translation system of its own (the command line)
// has the engine write its marked texts in the user's language: the function
// is given each marked text and returns its translation, or the text itself
// when it has none. A translation of a pattern must hold the same
// placeholders in the same order. Set once, before any run.
using TextTranslation = const char* (*)(const char* text);
void SetTextTranslation(TextTranslation translation);

// A marked text as the engine writes it: translated when a translation was
// set, as written otherwise.
const char* Translated(const char* text);

}  // namespace qelvar
