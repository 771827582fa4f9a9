#pragma once
// The panel's form, PanelForm: connection settings across the top, the three-tab control below.
// Every measure is in twips, relative to the control's container.
#include "ui/form.h"

namespace iopanel_res {

// Light cyan of the window, the settings frame and the Connect button.
inline constexpr std::uint32_t kPanelColour = 0x80FFFF;
// The red of the "(In 63 Words)" hint.
inline constexpr std::uint32_t kHintColour = 0xFF0000;

extern const ui::FormTemplate kPanelForm; // "Tarnex IO Control"

// Pages of SSTab1.
inline constexpr int kStatePage = 0;   // "Digital I/O state"
inline constexpr int kTriggerPage = 1; // "Trigger Digital I/O"
inline constexpr int kAlarmPage = 2;   // "E-mail Alarm Trigger"

} // namespace iopanel_res
