#pragma once

namespace ui {

// The wait cursor while a blocking step runs; the arrow again afterwards.
void showWaitCursor();
void showArrowCursor();

} // namespace ui
