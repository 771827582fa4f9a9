#pragma once
// Dialog templates as data: one table per dialog, one line per control in tab order.
#include <cstdint>
#include <span>

namespace ui {

// Id of controls that no code addresses (labels, group boxes).
inline constexpr int kStatic = -1;

enum class Kind {
    PushButton,
    DefPushButton, // the default button: Enter clicks it
    Edit,          // single line unless Multiline
    AutoCheckBox,
    PushLikeCheckBox, // a check box drawn as a push button that stays down while checked
    AutoRadio,
    GroupBox,
    Label,
    IpAddress, // four fields of 0 to 255 with dots
    Icon,      // the program's icon (resource 128)
    TabControl, // forms: pages under a strip of tabs
    Line,       // forms: a thin line, vertical when not wider than high
};

// Control style flags; only what the templates need.
enum Style : std::uint32_t {
    None = 0,
    Centre = 1u << 0,     // edits and labels: centred text
    Right = 1u << 1,      // edits and labels: right-aligned text
    Multiline = 1u << 2,  // edits
    ReadOnly = 1u << 3,   // edits
    Digits = 1u << 4,     // edits: typing accepts digits only
    VScroll = 1u << 5,    // edits: vertical scroll bar
    HScroll = 1u << 6,    // edits: horizontal scroll bar / no wrapping
    WantReturn = 1u << 7, // multi-line edits: Enter starts a new line instead of pressing the default button
    Disabled = 1u << 8,   // starts disabled
    NoTabStop = 1u << 9,
    TabStop = 1u << 10, // labels and group boxes are not tab stops unless this is set
    Flat = 1u << 11,    // buttons
    NoWrap = 1u << 12,  // multi-line edits: no word wrap (same effect as HScroll); labels: one line, kept whole
    Border = 1u << 13,
};
constexpr Style operator|(Style a, Style b) { return Style(std::uint32_t(a) | std::uint32_t(b)); }

struct ControlTemplate {
    int id;
    Kind kind;
    const char* text; // UTF-8, "" for none
    int x, y, cx, cy; // dialog units
    std::uint32_t style = None;
};

enum DialogStyle : std::uint32_t {
    DsNone = 0,
    DsSysMenu = 1u << 0,     // window menu and close box
    DsMinimizeBox = 1u << 1,
    DsModalFrame = 1u << 2,
    DsCaption = 1u << 3,
    DsAppWindow = 1u << 4,   // shown in the task bar
    DsHidden = 1u << 5,      // created hidden (modeless views)
};
constexpr DialogStyle operator|(DialogStyle a, DialogStyle b) { return DialogStyle(std::uint32_t(a) | std::uint32_t(b)); }

struct DialogTemplate {
    int id;
    const char* caption; // UTF-8
    int cx, cy;          // dialog units
    const char* fontFace; // as the template names it: "宋体", "MS Sans Serif", "Courier New"
    int fontPoints;
    std::uint32_t style;
    std::span<const ControlTemplate> controls; // tab order
};

} // namespace ui
