#pragma once
// The console's icon (resource 128): a module with its row of terminals and a link lamp.
#include <QIcon>

namespace demo_res {

QIcon demoIcon();

} // namespace demo_res
