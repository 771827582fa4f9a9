#pragma once
// What the accessibility interface reports of our windows, and what it can do with them.
class QWidget;

namespace ui {

// Installed once, by the first window built: toggling or pressing a check box, a push-like check box or
// a radio button through the accessibility interface is a click, so its handler runs as for a mouse
// click (Qt's own interface only flips the state); a dialog or form without an owner reports the window
// role with its title.
void useAccessibility();

// Gives each edit and IP address control among the container's controls (frames and tab pages
// included) the label beside it as accessible name: the label to its left on the same line, else the
// one just above it, else the group box it lies in. Labels without a letter (the dots between address
// fields) name nothing. Four short edits in a row are one address: they take the row's label and
// "octet 1" to "octet 4", as the four fields of an IP address control do.
// Call before any restacking: the container's children are read in template order.
void nameFieldsByLabels(QWidget* container);

} // namespace ui
