// Marks a text the window shows in the user's language: the window's
// translation tools find the engine's texts by this name, as they find the
// window's own. The engine itself always uses the text as written.
#pragma once

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
