#pragma once
// tessivo: the main dialog (template 102), the raw packet view (template 131), the string table and
// the program's icon (resource 128).
#include "platform/ui/dialogtemplate.h"

#include <QIcon>
#include <QPixmap>

namespace tessivo {

// Control ids of template 102.
enum MainControl : int {
    IdCreateSocket = 1000,
    IdLocalPort = 1001,
    IdTcp = 1002,
    IdUdp = 1003,
    IdLocalAddress = 1004,
    IdDestroySocket = 1006,
    IdSendData = 1007,
    IdSend = 1008,
    IdReceived = 1009,
    IdDontRoute = 1010,
    IdOutOfBand = 1011,
    IdRemoteAddress = 1012,
    IdRemotePort = 1013,
    IdConnect = 1014,
    IdBlocking = 1015,
    IdClearReceived = 1017,
    IdClearSend = 1018,
    IdPackets = 1019,
    IdBytes = 1020,
    IdLastPacket = 1021,
    IdAbout = 1023,
    IdKeepAlive = 1024,
    IdNoDelay = 1025,
    IdSystemInfo = 1026,
    IdResolver = 1031,
    IdRawView = 1033,
    IdHelp = 1035,
};

// Control id of template 131.
inline constexpr int IdRawText = 1034;

// Where the raw packet view opens, in dialog units from the owner's client area.
inline constexpr int kRawViewX = 260;
inline constexpr int kRawViewY = -13;

extern const ui::DialogTemplate kMainDialog;      // 102 "Tessivo"
extern const ui::DialogTemplate kRawPacketDialog; // 131 "RAW Packet Data"

// String table.
inline constexpr int IdsAboutBox = 101;
inline constexpr const char* kStrAboutBox = "&About Tessivo...";
inline constexpr int IdsSocketsInitFailed = 103;
inline constexpr const char* kStrSocketsInitFailed = "Windows sockets initialization failed.";

// Window-menu item that opens the About box.
inline constexpr unsigned IdmAboutBox = 16;

// Icon 128: large (32 px) and small (16 px) images drawn for the program.
QIcon icon();
// The icon drawn at size x size pixels; the installed theme icons come from here too.
QPixmap drawIcon(int size);

} // namespace tessivo
