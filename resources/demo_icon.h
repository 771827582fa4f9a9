#pragma once
// The console's icon (resource 128): a module with its row of terminals and a link lamp.
#include <QIcon>
#include <QPixmap>

namespace demo_res {

QIcon demoIcon();

// The icon drawn at size x size pixels; the window's icon and the installed theme icons both come from here.
QPixmap drawIcon(int size);

} // namespace demo_res
