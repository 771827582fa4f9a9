#pragma once
// The panel's window icon: a light cyan panel with a row of input lamps and a row of output switches.
#include <QIcon>

namespace iopanel_res {

QIcon panelIcon();

} // namespace iopanel_res
