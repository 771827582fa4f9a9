// tessivo: templates 102 and 131, one line per control in tab order, and icon 128.
#include "resources/tessivo_main.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tessivo {

using namespace ui;

namespace {

constexpr ControlTemplate kMainControls[] = {
    {IdLocalAddress, Kind::IpAddress, "", 57, 19, 100, 13},
    {IdLocalPort, Kind::Edit, "", 57, 38, 32, 12, Right | Border},
    {IdTcp, Kind::AutoRadio, "TCP", 176, 21, 30, 10},
    {IdUdp, Kind::AutoRadio, "UDP", 176, 40, 31, 10},
    {IdCreateSocket, Kind::PushButton, "Create Socket", 225, 18, 57, 14},
    {IdDestroySocket, Kind::PushButton, "Destroy Socket", 226, 38, 56, 14},
    {IdRemoteAddress, Kind::IpAddress, "", 57, 83, 100, 13},
    {IdRemotePort, Kind::Edit, "", 57, 101, 32, 12, Right | Border},
    {IdConnect, Kind::PushButton, "Connect", 226, 82, 56, 14},
    {IdSendData, Kind::Edit, "", 16, 146, 203, 42, Multiline | WantReturn | VScroll | Border},
    {IdSend, Kind::DefPushButton, "Send", 243, 146, 39, 14},
    {IdDontRoute, Kind::AutoCheckBox, "Don't route", 226, 165, 51, 10},
    {IdOutOfBand, Kind::AutoCheckBox, "Out of band", 226, 178, 53, 10},
    {IdClearReceived, Kind::PushButton, "X", 268, 219, 14, 14},
    {IdClearSend, Kind::PushButton, "X", 226, 146, 14, 14},
    {IdAbout, Kind::PushButton, "About...", 178, 301, 50, 14},
    {2, Kind::PushButton, "Exit", 235, 301, 50, 14}, // the cancel command
    {IdBlocking, Kind::PushLikeCheckBox, "Blocking", 114, 40, 43, 10},
    {IdReceived, Kind::Edit, "", 16, 219, 247, 58, Multiline | ReadOnly | VScroll | Border},
    {kStatic, Kind::GroupBox, "Socket Setup", 7, 7, 282, 54},
    {kStatic, Kind::GroupBox, "Connection Setup", 7, 69, 282, 54},
    {kStatic, Kind::GroupBox, "Send data", 7, 132, 282, 64},
    {kStatic, Kind::GroupBox, "Receive data", 7, 205, 282, 88},
    {kStatic, Kind::Label, "Packets:", 16, 281, 29, 8},
    {kStatic, Kind::Label, "Bytes:", 111, 281, 20, 8},
    {kStatic, Kind::Label, "Last packet:", 195, 281, 40, 8},
    {IdPackets, Kind::Label, "0", 57, 281, 45, 8},
    {IdBytes, Kind::Label, "0", 141, 281, 45, 8},
    {IdLastPacket, Kind::Label, "0", 237, 281, 45, 8},
    {kStatic, Kind::Label, "Local port:", 16, 40, 34, 8},
    {kStatic, Kind::Label, "Local IP:", 16, 23, 29, 8},
    {kStatic, Kind::Label, "Port", 16, 102, 14, 8},
    {kStatic, Kind::Label, "IP:", 16, 84, 10, 8},
    {IdKeepAlive, Kind::PushLikeCheckBox, "Keep alive", 169, 86, 42, 10},
    {IdNoDelay, Kind::PushLikeCheckBox, "No delay", 169, 102, 42, 10},
    {IdSystemInfo, Kind::PushButton, "System Info...", 7, 301, 50, 14},
    {IdResolver, Kind::PushButton, "Resolver...", 64, 301, 50, 14},
    {IdRawView, Kind::PushLikeCheckBox, ">", 268, 238, 14, 14},
    {IdHelp, Kind::PushButton, "Help...", 121, 301, 50, 14},
};

constexpr ControlTemplate kRawPacketControls[] = {
    {IdRawText, Kind::Edit, "", 7, 7, 201, 175, Multiline | ReadOnly | VScroll | NoWrap | Border},
};

} // namespace

// A socket plug with two strands of data leaving it: the workbench's own mark.
QPixmap drawIcon(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // Rounded dark-teal body.
    p.setPen(QPen(QColor(0x0b, 0x3d, 0x4a), 1.2));
    p.setBrush(QColor(0x17, 0x7e, 0x89));
    p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 6, 6);

    // The plug: a white face with two slots.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xf1, 0xde));
    p.drawEllipse(QRectF(6, 9, 14, 14));
    p.setBrush(QColor(0x0b, 0x3d, 0x4a));
    p.drawRect(QRectF(10, 13, 2, 6));
    p.drawRect(QRectF(14, 13, 2, 6));

    // Two strands of bytes going out to the right, one amber, one light.
    p.setPen(QPen(QColor(0xf2, 0xa5, 0x41), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 13), QPointF(27, 10));
    p.setPen(QPen(QColor(0xf4, 0xf1, 0xde), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 19), QPointF(27, 22));
    p.setBrush(QColor(0xf2, 0xa5, 0x41));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(27, 10), 1.8, 1.8);
    p.setBrush(QColor(0xf4, 0xf1, 0xde));
    p.drawEllipse(QPointF(27, 22), 1.8, 1.8);
    return pm;
}

const DialogTemplate kMainDialog = {
    102,
    "Tessivo",
    296,
    322,
    "MS Sans Serif",
    8,
    DsCaption | DsSysMenu | DsMinimizeBox | DsModalFrame | DsAppWindow,
    kMainControls,
};

const DialogTemplate kRawPacketDialog = {
    131,
    "RAW Packet Data",
    215,
    189,
    "Courier New",
    8,
    DsCaption | DsModalFrame | DsHidden,
    kRawPacketControls,
};

QIcon icon()
{
    QIcon icon;
    icon.addPixmap(drawIcon(32));
    icon.addPixmap(drawIcon(16));
    return icon;
}

} // namespace tessivo
