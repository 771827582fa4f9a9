#pragma once
// The console's dialog templates and string table.
#include "platform/ui/dialogtemplate.h"

namespace demo_res {

inline constexpr int IDD_DEMO_DIALOG = 102;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDR_MAINFRAME = 128; // the program's icon
inline constexpr int IDM_ABOUTBOX = 16;   // window-menu command of the About entry

// Controls of template 102.
inline constexpr int IDC_IP1 = 1000;
inline constexpr int IDC_IP2 = 1001;
inline constexpr int IDC_IP3 = 1013;
inline constexpr int IDC_IP4 = 1003;
inline constexpr int IDC_PORT = 1020;
inline constexpr int IDC_CONNECT = 1005;
inline constexpr int IDC_CLOSE = 1008;
inline constexpr int IDC_SEND = 1006;
inline constexpr int IDC_READ_STATUS = 1009;
inline constexpr int IDC_WRITE_IO1 = 1025;
inline constexpr int IDC_WRITE_IO2 = 1038;
inline constexpr int IDC_WRITE_IO3 = 1039;
inline constexpr int IDC_HEX = 1037;
inline constexpr int IDC_TIME_GAP = 1027;
inline constexpr int IDC_RECEIVE = 1007;
inline constexpr int IDC_CLEAR = 1010;
inline constexpr int IDC_LOCAL_IP = 1035;
inline constexpr int IDC_IP_SEARCH = 1023;
inline constexpr int IDC_IP_SET = 1024;
inline constexpr int IDC_SETUP_IP1 = 1026;
inline constexpr int IDC_SETUP_IP2 = 1029;
inline constexpr int IDC_SETUP_IP3 = 1030;
inline constexpr int IDC_SETUP_IP4 = 1031;
inline constexpr int IDC_MAC = 1036;
inline constexpr int IDC_DEVICE_SET = 1034;

extern const ui::DialogTemplate kMainDialog;  // 102 "Tarnex DEMO"
extern const ui::DialogTemplate kAboutDialog; // 100 "Brevik Tarnex"

// String table.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDP_SOCKETS_INIT_FAILED = 103;
inline constexpr const char* kStringAboutBox = "关于 demo(&A)...";
inline constexpr const char* kStringSocketsInitFailed = "Windows 通信端口初始化失败。";

// The text of a string resource by number, "" for a number the table does not hold.
const char* loadString(int id);

} // namespace demo_res
