#pragma once
// The panel's window icon: a light cyan panel with a row of input lamps and a row of output switches.
#include <QIcon>
#include <QPixmap>

namespace iopanel_res {

QIcon panelIcon();

// The icon drawn at size x size pixels; the window's icon and the installed theme icons both come from here.
QPixmap drawIcon(int size);

} // namespace iopanel_res
