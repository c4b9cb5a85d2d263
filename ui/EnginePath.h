// Paths between the window and the engine: the engine takes and gives UTF-8
// bytes, the window holds QStrings. Every crossing goes through here, so the
// encoding is decided in one place.
#pragma once

#include <QString>

#include <string>

namespace qelvar::ui {

inline std::string toEnginePath(const QString& path) { return path.toStdString(); }
inline QString fromEnginePath(const std::string& path) { return QString::fromStdString(path); }

}  // namespace qelvar::ui
