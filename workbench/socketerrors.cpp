#include "workbench/socketerrors.h"

#include "platform/ui/messagebox.h"

namespace {

struct ErrorText {
    int code;
    const char* text;
};

// Exact matches only: codes between the rows have no description of their own.
constexpr ErrorText kErrorTexts[] = {
    {10013, "The requested address is a broadcast address, but the appropriate flag was not set."},
    {10014, "* The lpBuf argument is not in a valid part of the user address space."},
    {10022, "Invalid host address / The socket has not been bound with Bind."},
    {10024, "No more file descriptors are available."},
    {10035, "The socket is marked as nonblocking and the requested operation would block."},
    {10036, "A blocking Windows Sockets operation is in progress."},
    {10038, "The descriptor is not a socket."},
    {10039, "A destination address is required."},
    {10040, "The socket is of type UDP, and the datagram is larger than the maximum supported by the Windows "
            "Sockets implementation."},
    {10041, "The specified port is the wrong type for this socket."},
    {10043, "The specified port is not supported."},
    {10044, "The specified socket type is not supported in this address family."},
    {10045, "Out of band was specified, but the socket is not of type TCP."},
    {10047, "Address family not supported."},
    {10048, "The specified address is already in use."},
    {10049, "The specified address is not available from the local machine."},
    {10050, "Network subsystem failed."},
    {10051, "The network cannot be reached from this host at this time."},
    {10052, "The connection must be reset because the Windows Sockets implementation dropped it."},
    {10053, "The virtual circuit was aborted due to timeout or other failure."},
    {10054, "The virtual circuit was reset by the remote side."},
    {10055, "No buffer space is available."},
    {10056, "The socket is already connected."},
    {10057, "The socket is not connected."},
    {10058, "The socket has been shut down."},
    {10060, "Attempt to connect timed out without establishing a connection."},
    {10061, "The attempt to connect was rejected."},
    {10093, "Socket API not initialized."},
};

} // namespace

const char* GetSocketErrorText(net::WsaError code)
{
    for (const ErrorText& row : kErrorTexts)
        if (row.code == net::toInt(code))
            return row.text;
    return kNoMoreInfo;
}

void ReportSocketError(QWidget* owner, const char* title, net::WsaError code)
{
    ui::messageBox(owner, QString::fromLatin1(GetSocketErrorText(code)), QString::fromLatin1(title),
                   ui::MessageIcon::Error);
}
