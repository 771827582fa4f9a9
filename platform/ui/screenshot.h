#pragma once
class QWidget;

namespace ui {

// When the environment names a file in TARNEX_SCREENSHOT, the first top-level window shown is drawn into
// it once the event queue is idle, and the program ends. scripts/screenshot relies on this.
void screenshotOnFirstShow(QWidget* window);

} // namespace ui
