#include "resources/iopanel_form.h"

namespace iopanel_res {

using ui::FormControl;
using ui::FormKind;
using ui::kNoColor;
using namespace ui; // style flags

namespace {

constexpr FormFont kWindowFont = {"MS Sans Serif", 9.75, true};
constexpr FormFont kOptionFont = {"MS Sans Serif", 8.25, true};
constexpr FormFont kAddressFont = {"Arial", 11.25, true};
constexpr FormFont kInherit = {};

// The read-only display boxes are disabled: they show text but take neither focus nor input.
constexpr std::uint32_t kDisplay = Centre | ReadOnly | Disabled;

// One line per control in tab order; a container comes before what it holds. Children of SSTab1 are
// placed relative to the whole tab control, its tab strip included.
const FormControl kPanelControls[] = {
    // Settings frame across the top.
    {ctl::Frame1, FormKind::Frame, "", -1, "Setting", 120, 60, 6930, 1215, None, 0, kInherit, kNoColor, kPanelColour},
    {ctl::TCP, FormKind::OptionButton, ctl::Frame1, -1, "TCP", 240, 315, 855, 315, None, 0, kOptionFont, kNoColor, kNoColor, true},
    {ctl::UDP, FormKind::OptionButton, ctl::Frame1, -1, "UDP", 240, 735, 855, 315},
    {"Label1", FormKind::Label, ctl::Frame1, -1, "IP:", 1320, 375, 555, 285, Right},
    {ctl::Text1, FormKind::TextBox, ctl::Frame1, -1, "192", 1920, 285, 615, 375, Centre, 3, kAddressFont},
    {"Label2", FormKind::Label, ctl::Frame1, -1, ".", 2535, 375, 135, 285, Centre},
    {ctl::Text2, FormKind::TextBox, ctl::Frame1, -1, "168", 2670, 285, 615, 375, Centre, 3, kAddressFont},
    {"Label3", FormKind::Label, ctl::Frame1, -1, ".", 3285, 375, 135, 285, Centre},
    {ctl::Text3, FormKind::TextBox, ctl::Frame1, -1, "0", 3420, 285, 615, 375, Centre, 3, kAddressFont},
    {"Label4", FormKind::Label, ctl::Frame1, -1, ".", 4035, 375, 135, 285, Centre},
    {ctl::Text4, FormKind::TextBox, ctl::Frame1, -1, "125", 4170, 285, 615, 375, Centre, 3, kAddressFont},
    {"Label5", FormKind::Label, ctl::Frame1, -1, "Port:", 1200, 795, 675, 285, Right},
    {ctl::Text5, FormKind::TextBox, ctl::Frame1, -1, "50000", 1920, 705, 1365, 375, Right},
    {ctl::Command1, FormKind::CommandButton, ctl::Frame1, -1, "Connect", 5145, 285, 1545, 495, None, 0, kInherit, kNoColor, kPanelColour},

    // The three tabs.
    {ctl::SSTab1, FormKind::TabControl, "", -1, "Digital I/O state|Trigger Digital I/O|E-mail Alarm Trigger", 120, 1380, 6930, 5220},

    // "Digital I/O state": twelve inputs in two columns, six outputs in one, the request button.
    {ctl::Frame2, FormKind::Frame, ctl::SSTab1, kStatePage, "IN", 120, 540, 4455, 3600},
    {"Label6", FormKind::Label, ctl::Frame2, -1, "IN-1:", 60, 435, 690, 285, Right},
    {ctl::kInputBoxes[0], FormKind::TextBox, ctl::Frame2, -1, "", 810, 360, 1215, 345, kDisplay},
    {"Label7", FormKind::Label, ctl::Frame2, -1, "IN-2:", 60, 975, 690, 285, Right},
    {ctl::kInputBoxes[1], FormKind::TextBox, ctl::Frame2, -1, "", 810, 900, 1215, 345, kDisplay},
    {"Label8", FormKind::Label, ctl::Frame2, -1, "IN-3:", 60, 1515, 690, 285, Right},
    {ctl::kInputBoxes[2], FormKind::TextBox, ctl::Frame2, -1, "", 810, 1440, 1215, 345, kDisplay},
    {"Label9", FormKind::Label, ctl::Frame2, -1, "IN-4:", 60, 2055, 690, 285, Right},
    {ctl::kInputBoxes[3], FormKind::TextBox, ctl::Frame2, -1, "", 810, 1980, 1215, 345, kDisplay},
    {"Label10", FormKind::Label, ctl::Frame2, -1, "IN-5:", 60, 2595, 690, 285, Right},
    {ctl::kInputBoxes[4], FormKind::TextBox, ctl::Frame2, -1, "", 810, 2520, 1215, 345, kDisplay},
    {"Label11", FormKind::Label, ctl::Frame2, -1, "IN-6:", 60, 3135, 690, 285, Right},
    {ctl::kInputBoxes[5], FormKind::TextBox, ctl::Frame2, -1, "", 810, 3060, 1215, 345, kDisplay},
    {"Line1", FormKind::Line, ctl::Frame2, -1, "", 2205, 360, 15, 3045},
    {"Label12", FormKind::Label, ctl::Frame2, -1, "IN-7:", 2310, 435, 720, 285, Right},
    {ctl::kInputBoxes[6], FormKind::TextBox, ctl::Frame2, -1, "", 3090, 360, 1215, 345, kDisplay},
    {"Label13", FormKind::Label, ctl::Frame2, -1, "IN-8:", 2310, 975, 720, 285, Right},
    {ctl::kInputBoxes[7], FormKind::TextBox, ctl::Frame2, -1, "", 3090, 900, 1215, 345, kDisplay},
    {"Label14", FormKind::Label, ctl::Frame2, -1, "IN-9:", 2310, 1515, 720, 285, Right},
    {ctl::kInputBoxes[8], FormKind::TextBox, ctl::Frame2, -1, "", 3090, 1440, 1215, 345, kDisplay},
    {"Label15", FormKind::Label, ctl::Frame2, -1, "IN-10:", 2310, 2055, 720, 285, Right},
    {ctl::kInputBoxes[9], FormKind::TextBox, ctl::Frame2, -1, "", 3090, 1980, 1215, 345, kDisplay},
    {"Label16", FormKind::Label, ctl::Frame2, -1, "IN-11:", 2310, 2595, 720, 285, Right},
    {ctl::kInputBoxes[10], FormKind::TextBox, ctl::Frame2, -1, "", 3090, 2520, 1215, 345, kDisplay},
    {"Label17", FormKind::Label, ctl::Frame2, -1, "IN-12:", 2310, 3135, 720, 285, Right},
    {ctl::kInputBoxes[11], FormKind::TextBox, ctl::Frame2, -1, "", 3090, 3060, 1215, 345, kDisplay},
    {ctl::Frame3, FormKind::Frame, ctl::SSTab1, kStatePage, "OUT", 4695, 540, 2115, 3600},
    {"Label18", FormKind::Label, ctl::Frame3, -1, "OUT-1:", 60, 435, 780, 285, Right},
    {ctl::kOutputBoxes[0], FormKind::TextBox, ctl::Frame3, -1, "", 900, 360, 1095, 345, kDisplay},
    {"Label19", FormKind::Label, ctl::Frame3, -1, "OUT-2:", 60, 975, 780, 285, Right},
    {ctl::kOutputBoxes[1], FormKind::TextBox, ctl::Frame3, -1, "", 900, 900, 1095, 345, kDisplay},
    {"Label20", FormKind::Label, ctl::Frame3, -1, "OUT-3:", 60, 1515, 780, 285, Right},
    {ctl::kOutputBoxes[2], FormKind::TextBox, ctl::Frame3, -1, "", 900, 1440, 1095, 345, kDisplay},
    {"Label21", FormKind::Label, ctl::Frame3, -1, "OUT-4:", 60, 2055, 780, 285, Right},
    {ctl::kOutputBoxes[3], FormKind::TextBox, ctl::Frame3, -1, "", 900, 1980, 1095, 345, kDisplay},
    {"Label22", FormKind::Label, ctl::Frame3, -1, "OUT-5:", 60, 2595, 780, 285, Right},
    {ctl::kOutputBoxes[4], FormKind::TextBox, ctl::Frame3, -1, "", 900, 2520, 1095, 345, kDisplay},
    {"Label23", FormKind::Label, ctl::Frame3, -1, "OUT-6:", 60, 3135, 780, 285, Right},
    {ctl::kOutputBoxes[5], FormKind::TextBox, ctl::Frame3, -1, "", 900, 3060, 1095, 345, kDisplay},
    {ctl::Command2, FormKind::CommandButton, ctl::SSTab1, kStatePage, "Sent", 5025, 4320, 1455, 495},

    // "Trigger Digital I/O": one small frame per output, OUT-1 to OUT-3 left, OUT-4 to OUT-6 right.
    {"Frame4", FormKind::Frame, ctl::SSTab1, kTriggerPage, "", 240, 600, 3135, 900},
    {"Label24", FormKind::Label, "Frame4", -1, "OUT-1", 180, 375, 840, 285},
    {ctl::kShortOptions[0], FormKind::OptionButton, "Frame4", -1, "Short", 1080, 315, 975, 345, None, 0, kInherit, kNoColor, kNoColor, true},
    {ctl::kOpenOptions[0], FormKind::OptionButton, "Frame4", -1, "Open", 2115, 315, 915, 345},
    {"Frame5", FormKind::Frame, ctl::SSTab1, kTriggerPage, "", 240, 1680, 3135, 900},
    {"Label25", FormKind::Label, "Frame5", -1, "OUT-2", 180, 375, 840, 285},
    {ctl::kShortOptions[1], FormKind::OptionButton, "Frame5", -1, "Short", 1080, 315, 975, 345, None, 0, kInherit, kNoColor, kNoColor, true},
    {ctl::kOpenOptions[1], FormKind::OptionButton, "Frame5", -1, "Open", 2115, 315, 915, 345},
    {"Frame6", FormKind::Frame, ctl::SSTab1, kTriggerPage, "", 240, 2760, 3135, 900},
    {"Label26", FormKind::Label, "Frame6", -1, "OUT-3", 180, 375, 840, 285},
    {ctl::kShortOptions[2], FormKind::OptionButton, "Frame6", -1, "Short", 1080, 315, 975, 345, None, 0, kInherit, kNoColor, kNoColor, true},
    {ctl::kOpenOptions[2], FormKind::OptionButton, "Frame6", -1, "Open", 2115, 315, 915, 345},
    {"Frame7", FormKind::Frame, ctl::SSTab1, kTriggerPage, "", 3555, 600, 3135, 900},
    {"Label27", FormKind::Label, "Frame7", -1, "OUT-4", 180, 375, 840, 285},
    {ctl::kShortOptions[3], FormKind::OptionButton, "Frame7", -1, "Short", 1080, 315, 975, 345, None, 0, kInherit, kNoColor, kNoColor, true},
    {ctl::kOpenOptions[3], FormKind::OptionButton, "Frame7", -1, "Open", 2115, 315, 915, 345},
    {"Frame8", FormKind::Frame, ctl::SSTab1, kTriggerPage, "", 3555, 1680, 3135, 900},
    {"Label28", FormKind::Label, "Frame8", -1, "OUT-5", 180, 375, 840, 285},
    {ctl::kShortOptions[4], FormKind::OptionButton, "Frame8", -1, "Short", 1080, 315, 975, 345, None, 0, kInherit, kNoColor, kNoColor, true},
    {ctl::kOpenOptions[4], FormKind::OptionButton, "Frame8", -1, "Open", 2115, 315, 915, 345},
    {"Frame9", FormKind::Frame, ctl::SSTab1, kTriggerPage, "", 3555, 2760, 3135, 900},
    {"Label29", FormKind::Label, "Frame9", -1, "OUT-6", 180, 375, 840, 285},
    {ctl::kShortOptions[5], FormKind::OptionButton, "Frame9", -1, "Short", 1080, 315, 975, 345, None, 0, kInherit, kNoColor, kNoColor, true},
    {ctl::kOpenOptions[5], FormKind::OptionButton, "Frame9", -1, "Open", 2115, 315, 915, 345},
    {ctl::Command4, FormKind::CommandButton, ctl::SSTab1, kTriggerPage, "Modify", 5235, 3960, 1455, 495},

    // "E-mail Alarm Trigger": the message box takes 64 characters; the frame carries 63 of them.
    {"Label30", FormKind::Label, ctl::SSTab1, kAlarmPage, "Alarm Message:", 480, 1260, 3000, 285},
    {ctl::Text6, FormKind::TextBox, ctl::SSTab1, kAlarmPage, "", 480, 1620, 5970, 375, Centre, 64},
    {ctl::Label31, FormKind::Label, ctl::SSTab1, kAlarmPage, "(In 63 Words)", 480, 2055, 5970, 285, Right, 0, kInherit, kHintColour},
    {ctl::Command3, FormKind::CommandButton, ctl::SSTab1, kAlarmPage, "Sent", 4995, 2640, 1455, 495},
};

} // namespace

const ui::FormTemplate kPanelForm = {"PanelForm", "Tarnex IO Control", 7170, 6720, kPanelColour, kWindowFont, kPanelControls};

} // namespace iopanel_res
