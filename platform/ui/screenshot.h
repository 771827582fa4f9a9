#pragma once
class QWidget;

namespace ui {

// When the environment names a file in TARNEX_SCREENSHOT, the first top-level window shown is drawn into
// it once the event queue is idle, and the program ends. scripts/screenshot relies on this.
// With TARNEX_STARTUP_PROBE set, the program instead prints "ready rss_kib=N" once the window is shown and
// the queue is idle, and ends; bench/startup measures with it.
void screenshotOnFirstShow(QWidget* window);

} // namespace ui
