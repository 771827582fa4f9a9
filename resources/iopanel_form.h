#pragma once
// The panel's form, PanelForm: connection settings across the top, the three-tab control below.
// Every measure is in twips, relative to the control's container.
#include "platform/ui/form.h"

#include <array>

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

// The names of the form's controls, spelled here and nowhere else: the form's table, the form's code,
// its tests and its benchmark all use these, so a misspelt name does not compile. Labels and frames
// that nothing but the table refers to keep their name in the table alone.
namespace ctl {

// Settings.
inline constexpr const char* Frame1 = "Frame1"; // "Setting"
inline constexpr const char* TCP = "TCP";
inline constexpr const char* UDP = "UDP";
inline constexpr const char* Text1 = "Text1"; // the address, first octet first
inline constexpr const char* Text2 = "Text2";
inline constexpr const char* Text3 = "Text3";
inline constexpr const char* Text4 = "Text4";
inline constexpr const char* Text5 = "Text5"; // remote port
inline constexpr const char* Command1 = "Command1"; // "Connect"
inline constexpr std::array<const char*, 4> kAddressBoxes = {Text1, Text2, Text3, Text4};

inline constexpr const char* SSTab1 = "SSTab1";

// "Digital I/O state".
inline constexpr const char* Frame2 = "Frame2"; // "IN"
inline constexpr const char* Frame3 = "Frame3"; // "OUT"
inline constexpr std::array<const char*, 12> kInputBoxes = {"IN1", "IN2", "IN3", "IN4",  "IN5",  "IN6",
                                                            "IN7", "IN8", "IN9", "IN10", "IN11", "IN12"};
inline constexpr std::array<const char*, 6> kOutputBoxes = {"OUT1", "OUT2", "OUT3", "OUT4", "OUT5", "OUT6"};
inline constexpr const char* Command2 = "Command2"; // "Sent"

// "Trigger Digital I/O": the two options of each output, output 1 first.
inline constexpr std::array<const char*, 6> kOpenOptions = {"Open1", "Open2", "Open4", "Open6", "Open8", "Open10"};
inline constexpr std::array<const char*, 6> kShortOptions = {"Short1", "Short2", "Short3", "Short5", "Short7", "Short9"};
inline constexpr const char* Command4 = "Command4"; // "Modify"

// "E-mail Alarm Trigger".
inline constexpr const char* Text6 = "Text6"; // the alarm message
inline constexpr const char* Label31 = "Label31"; // "(In 63 Words)"
inline constexpr const char* Command3 = "Command3"; // "Sent"

// The two socket controls; they are not drawn, so the table does not hold them.
inline constexpr const char* Winsock1 = "Winsock1"; // TCP
inline constexpr const char* Winsock2 = "Winsock2"; // UDP

} // namespace ctl

} // namespace iopanel_res
