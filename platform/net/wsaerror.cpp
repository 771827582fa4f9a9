#include "platform/net/wsaerror.h"

#include <cerrno>
#include <netdb.h>

namespace net {

namespace {

thread_local WsaError t_lastError = WsaError::None;

struct ErrnoRow {
    int err;
    WsaError code;
};

// Every errno the socket calls of this layer can give on Linux, with its Windows Sockets number.
// Where Linux has two names for one condition both are listed (a switch would reject the duplicate
// values of EAGAIN/EWOULDBLOCK and EOPNOTSUPP/ENOTSUP).
constexpr ErrnoRow errnoTable[] = {
    {EINTR, WsaError::Interrupted},
    {EACCES, WsaError::Access},
    {EPERM, WsaError::Access}, // a firewall rule or a privileged port refused
    {EFAULT, WsaError::Fault},
    {EINVAL, WsaError::Invalid},
    {ENOTTY, WsaError::Invalid}, // an ioctl the descriptor does not know
    {EMFILE, WsaError::TooManyFiles},
    {ENFILE, WsaError::TooManyFiles},
    {EAGAIN, WsaError::WouldBlock},
    {EWOULDBLOCK, WsaError::WouldBlock},
    {EINPROGRESS, WsaError::WouldBlock}, // a non-blocking connect under way
    {EALREADY, WsaError::Already},
    {ENOTSOCK, WsaError::NotSocket},
    {EBADF, WsaError::NotSocket},
    {EDESTADDRREQ, WsaError::DestinationRequired},
    {EMSGSIZE, WsaError::MessageSize},
    {EPROTOTYPE, WsaError::ProtocolType},
    {ENOPROTOOPT, WsaError::NoProtocolOption},
    {EPROTONOSUPPORT, WsaError::ProtocolNotSupported},
    {ESOCKTNOSUPPORT, WsaError::SocketTypeNotSupported},
    {EOPNOTSUPP, WsaError::OperationNotSupported},
    {ENOTSUP, WsaError::OperationNotSupported},
    {EPFNOSUPPORT, WsaError::ProtocolFamilyNotSupported},
    {EAFNOSUPPORT, WsaError::AddressFamilyNotSupported},
    {EADDRINUSE, WsaError::AddressInUse},
    {EADDRNOTAVAIL, WsaError::AddressNotAvailable},
    {ENETDOWN, WsaError::NetworkDown},
    {ENODEV, WsaError::NetworkDown},
    {ENETUNREACH, WsaError::NetworkUnreachable},
    {ENETRESET, WsaError::NetworkReset},
    {ECONNABORTED, WsaError::ConnectionAborted},
    {ECONNRESET, WsaError::ConnectionReset},
    {ENOBUFS, WsaError::NoBuffers},
    {ENOMEM, WsaError::NoBuffers},
    {EISCONN, WsaError::IsConnected},
    {ENOTCONN, WsaError::NotConnected},
    {ESHUTDOWN, WsaError::Shutdown},
    {EPIPE, WsaError::Shutdown}, // sending after the connection was shut down
    {ETOOMANYREFS, WsaError::TooManyReferences},
    {ETIMEDOUT, WsaError::TimedOut},
    {ECONNREFUSED, WsaError::ConnectionRefused},
    {ELOOP, WsaError::Loop},
    {ENAMETOOLONG, WsaError::NameTooLong},
    {EHOSTDOWN, WsaError::HostDown},
    {EHOSTUNREACH, WsaError::HostUnreachable},
};

struct NameRow {
    WsaError code;
    const char* name;
};

constexpr NameRow nameTable[] = {
    {WsaError::Interrupted, "WSAEINTR"},
    {WsaError::Access, "WSAEACCES"},
    {WsaError::Fault, "WSAEFAULT"},
    {WsaError::Invalid, "WSAEINVAL"},
    {WsaError::TooManyFiles, "WSAEMFILE"},
    {WsaError::WouldBlock, "WSAEWOULDBLOCK"},
    {WsaError::InProgress, "WSAEINPROGRESS"},
    {WsaError::Already, "WSAEALREADY"},
    {WsaError::NotSocket, "WSAENOTSOCK"},
    {WsaError::DestinationRequired, "WSAEDESTADDRREQ"},
    {WsaError::MessageSize, "WSAEMSGSIZE"},
    {WsaError::ProtocolType, "WSAEPROTOTYPE"},
    {WsaError::NoProtocolOption, "WSAENOPROTOOPT"},
    {WsaError::ProtocolNotSupported, "WSAEPROTONOSUPPORT"},
    {WsaError::SocketTypeNotSupported, "WSAESOCKTNOSUPPORT"},
    {WsaError::OperationNotSupported, "WSAEOPNOTSUPP"},
    {WsaError::ProtocolFamilyNotSupported, "WSAEPFNOSUPPORT"},
    {WsaError::AddressFamilyNotSupported, "WSAEAFNOSUPPORT"},
    {WsaError::AddressInUse, "WSAEADDRINUSE"},
    {WsaError::AddressNotAvailable, "WSAEADDRNOTAVAIL"},
    {WsaError::NetworkDown, "WSAENETDOWN"},
    {WsaError::NetworkUnreachable, "WSAENETUNREACH"},
    {WsaError::NetworkReset, "WSAENETRESET"},
    {WsaError::ConnectionAborted, "WSAECONNABORTED"},
    {WsaError::ConnectionReset, "WSAECONNRESET"},
    {WsaError::NoBuffers, "WSAENOBUFS"},
    {WsaError::IsConnected, "WSAEISCONN"},
    {WsaError::NotConnected, "WSAENOTCONN"},
    {WsaError::Shutdown, "WSAESHUTDOWN"},
    {WsaError::TooManyReferences, "WSAETOOMANYREFS"},
    {WsaError::TimedOut, "WSAETIMEDOUT"},
    {WsaError::ConnectionRefused, "WSAECONNREFUSED"},
    {WsaError::Loop, "WSAELOOP"},
    {WsaError::NameTooLong, "WSAENAMETOOLONG"},
    {WsaError::HostDown, "WSAEHOSTDOWN"},
    {WsaError::HostUnreachable, "WSAEHOSTUNREACH"},
    {WsaError::NotInitialised, "WSANOTINITIALISED"},
    {WsaError::HostNotFound, "WSAHOST_NOT_FOUND"},
    {WsaError::TryAgain, "WSATRY_AGAIN"},
    {WsaError::NoRecovery, "WSANO_RECOVERY"},
    {WsaError::NoData, "WSANO_DATA"},
};

class WsaCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "wsa"; }
    std::string message(int code) const override
    {
        if (code == 0)
            return "no error";
        for (const auto& row : nameTable)
            if (static_cast<int>(row.code) == code)
                return row.name;
        return "Windows Sockets error " + std::to_string(code);
    }
};

} // namespace

WsaError fromErrno(int err) noexcept
{
    if (err == 0)
        return WsaError::None;
    for (const auto& row : errnoTable)
        if (row.err == err)
            return row.code;
    return static_cast<WsaError>(UnmappedErrnoBase + err);
}

WsaError fromGaiError(int eaiCode) noexcept
{
    switch (eaiCode) {
    case 0:
        return WsaError::None;
    case EAI_NONAME:
    case EAI_SERVICE:
        return WsaError::HostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: // the name exists but has no address of the family asked for
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WsaError::NoData;
    case EAI_AGAIN:
        return WsaError::TryAgain;
    case EAI_FAIL:
        return WsaError::NoRecovery;
    case EAI_MEMORY:
        return WsaError::NoBuffers;
    case EAI_FAMILY:
        return WsaError::AddressFamilyNotSupported;
    case EAI_SOCKTYPE:
        return WsaError::SocketTypeNotSupported;
    case EAI_BADFLAGS:
        return WsaError::Invalid;
    case EAI_SYSTEM:
        return fromErrno(errno);
    default:
        return WsaError::NoRecovery;
    }
}

WsaError lastError() noexcept { return t_lastError; }

void setLastError(WsaError e) noexcept { t_lastError = e; }

const std::error_category& wsaCategory() noexcept
{
    static const WsaCategory category;
    return category;
}

std::error_code make_error_code(WsaError e) noexcept { return {static_cast<int>(e), wsaCategory()}; }

} // namespace net
