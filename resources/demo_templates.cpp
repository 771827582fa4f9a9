#include "resources/demo_templates.h"

namespace demo_res {

using ui::Kind;
using ui::kStatic;
using namespace ui; // style flags

namespace {

// Template 102, one line per control in tab order.
const ui::ControlTemplate kMainControls[] = {
    {2, Kind::PushButton, "Exit", 317, 51, 49, 32},
    {IDC_IP1, Kind::Edit, "", 8, 26, 28, 14, Centre},
    {IDC_IP2, Kind::Edit, "", 37, 26, 28, 14, Centre},
    {IDC_IP3, Kind::Edit, "", 66, 26, 25, 14, Centre},
    {IDC_IP4, Kind::Edit, "", 92, 25, 28, 14, Centre},
    {kStatic, Kind::Label, "IP Address", 48, 15, 41, 8},
    {kStatic, Kind::Label, "Port", 137, 14, 17, 8},
    {IDC_PORT, Kind::Edit, "", 125, 25, 40, 14, Centre},
    {IDC_CONNECT, Kind::PushButton, "connect", 35, 46, 50, 14, Disabled},
    {IDC_CLOSE, Kind::PushButton, "Close", 97, 46, 50, 14, Disabled},
    {IDC_SEND, Kind::Edit, "", 28, 74, 188, 39, Multiline},
    {kStatic, Kind::Label, "Send", 7, 82, 17, 8},
    {kStatic, Kind::Label, "data", 7, 98, 17, 8},
    {IDC_READ_STATUS, Kind::PushButton, "Read status", 226, 78, 66, 32, Disabled},
    {IDC_WRITE_IO1, Kind::PushButton, "Wite I/O 1", 77, 118, 66, 35, Disabled},
    {IDC_WRITE_IO2, Kind::PushButton, "Write I/O 2", 147, 118, 63, 35, Disabled},
    {IDC_WRITE_IO3, Kind::PushButton, "Write I/O 3", 217, 117, 68, 36, Disabled},
    {IDC_HEX, Kind::AutoCheckBox, "HEX", 317, 91, 28, 10},
    {kStatic, Kind::Label, "time gap", 319, 108, 33, 8},
    {IDC_TIME_GAP, Kind::Edit, "", 317, 126, 40, 14, Centre | Digits},
    {kStatic, Kind::Label, "Receive data", 18, 146, 49, 8},
    // Up to 13200 characters of pairs in a box of a few lines: a scroll bar lets them be read.
    {IDC_RECEIVE, Kind::Edit, "", 14, 161, 337, 85, Multiline | ReadOnly | VScroll},
    {IDC_CLEAR, Kind::PushButton, "Clear buffer", 169, 253, 50, 24},
    {kStatic, Kind::Label, "Local IP", 15, 259, 33, 8},
    {IDC_LOCAL_IP, Kind::Edit, "", 48, 255, 88, 14, Centre | ReadOnly},
    {IDC_IP_SEARCH, Kind::PushButton, "IP Search", 200, 51, 50, 14},
    {IDC_IP_SET, Kind::PushButton, "IP Set", 257, 51, 50, 14, Disabled},
    {kStatic, Kind::Label, "IP  addr.", 168, 32, 35, 12, Centre},
    {IDC_SETUP_IP1, Kind::Edit, "", 201, 27, 28, 17, Centre},
    {IDC_SETUP_IP2, Kind::Edit, "", 231, 27, 25, 17, Centre},
    {IDC_SETUP_IP3, Kind::Edit, "", 258, 27, 24, 18, Centre},
    {IDC_SETUP_IP4, Kind::Edit, "", 284, 27, 26, 18, Centre | Digits},
    {kStatic, Kind::Label, "MAC Addr.", 173, 14, 37, 8},
    {IDC_MAC, Kind::Edit, "", 202, 9, 108, 17, Centre | ReadOnly},
    {IDC_DEVICE_SET, Kind::PushButton, "Device Set", 319, 7, 47, 37, Disabled},
};

// Template 100, the About box.
const ui::ControlTemplate kAboutControls[] = {
    {kStatic, Kind::Label, "Tarnex", 40, 10, 119, 8},
    {kStatic, Kind::Label, "Brevik", 40, 25, 119, 8},
    {1, Kind::DefPushButton, "确定", 169, 7, 50, 14},
};

} // namespace

const ui::DialogTemplate kMainDialog = {
    IDD_DEMO_DIALOG, "Tarnex DEMO", 376, 284, "宋体", 9,
    DsCaption | DsSysMenu | DsMinimizeBox | DsModalFrame, kMainControls,
};

const ui::DialogTemplate kAboutDialog = {
    IDD_ABOUTBOX, "Brevik Tarnex", 226, 54, "宋体", 9,
    DsCaption | DsSysMenu | DsModalFrame, kAboutControls,
};

const char* loadString(int id)
{
    switch (id) {
    case IDS_ABOUTBOX: return kStringAboutBox;
    case IDP_SOCKETS_INIT_FAILED: return kStringSocketsInitFailed;
    default: return "";
    }
}

} // namespace demo_res
