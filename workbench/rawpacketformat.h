#pragma once
// The raw view's text, apart from its window: it needs only Qt's strings.
#include <QByteArray>
#include <QString>

// The hexadecimal form of a packet: two upper-case digits a byte, CR LF after every sixteenth byte
// and ":" after every other one.
QString FormatRawPacket(const QByteArray& packet);
