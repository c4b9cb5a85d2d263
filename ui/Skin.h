// The program's skin: a Qt style sheet of our own, kept in the resources as
// the skin "TUSK" of type "SKINMAGIC" (":/SKINMAGIC/TUSK").
//
// A skin file is a style sheet split into looks by marker lines of the form
//     /* look: Dialog */
// Text before the first marker belongs to every look. Nothing in the program
// depends on the skin: every window works the same with the platform's own
// look, and every operation here only answers whether it did its part.
#pragma once

#include <QString>

class QWidget;

namespace qelvar::ui::Skin {

// Prepares skinning for this program ("SDI": one main window). Needs the application object.
bool Init(const QString& kind);
// Reads the skin from the program's resources.
bool LoadFromResource(const QString& name, const QString& type);
// Gives one window a look of the loaded skin; false for a null window or an unknown look.
bool SetWindowSkin(QWidget* window, const QString& look);
// Gives every dialog of the program a look of the loaded skin.
bool SetDialogSkin(const QString& look);

// The style sheet of one look of the loaded skin; empty when there is none.
QString LookSheet(const QString& look);

}  // namespace qelvar::ui::Skin
