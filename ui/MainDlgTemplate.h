// The main window's template: every control with its number or name, class,
// text and rectangle, in creation order, which is also the Tab order.
#pragma once

#include "ui/DialogTemplate.h"

#include <span>

namespace qelvar::ui {

// In dialog units.
extern const int kMainDlgWidth, kMainDlgHeight;

std::span<const TemplateControl> mainDlgTemplate();

}  // namespace qelvar::ui
