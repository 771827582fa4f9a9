#pragma once

namespace ui {

// The classic widget style: group boxes with their caption on the frame line, flat 3-D buttons,
// as the templates and the panel's form were drawn for. Applied once, by the first window built.
void usePlatformStyle();

} // namespace ui
