#pragma once
// Descriptions of Windows Sockets error codes, as the workbench shows them in its reports.
#include "platform/net/wsaerror.h"

#include <QString>

class QWidget;

// The fixed English description of a code, or "No more info." for a code without one.
const char* GetSocketErrorText(net::WsaError code);

inline constexpr const char* kNoMoreInfo = "No more info.";

// A failing operation of the main dialog: owned by the dialog, titled with the operation's text.
void ReportSocketError(QWidget* owner, const char* title, net::WsaError code);
