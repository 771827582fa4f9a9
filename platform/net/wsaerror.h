#pragma once
// Windows Sockets error numbers, the one error style of the socket layer. Every failing call of
// platform/net returns one of these and also leaves it in lastError(), as WSAGetLastError did.
#include <string>
#include <system_error>

namespace net {

// The numbers are the Windows Sockets ones, so that the programs' error texts and reports work
// unchanged. An enum class may hold any int: codes outside this list are still valid values.
enum class WsaError : int {
    None = 0,
    Interrupted = 10004,              // WSAEINTR
    Access = 10013,                   // WSAEACCES
    Fault = 10014,                    // WSAEFAULT
    Invalid = 10022,                  // WSAEINVAL
    TooManyFiles = 10024,             // WSAEMFILE
    WouldBlock = 10035,               // WSAEWOULDBLOCK
    InProgress = 10036,               // WSAEINPROGRESS
    Already = 10037,                  // WSAEALREADY
    NotSocket = 10038,                // WSAENOTSOCK
    DestinationRequired = 10039,      // WSAEDESTADDRREQ
    MessageSize = 10040,              // WSAEMSGSIZE
    ProtocolType = 10041,             // WSAEPROTOTYPE
    NoProtocolOption = 10042,         // WSAENOPROTOOPT
    ProtocolNotSupported = 10043,     // WSAEPROTONOSUPPORT
    SocketTypeNotSupported = 10044,   // WSAESOCKTNOSUPPORT
    OperationNotSupported = 10045,    // WSAEOPNOTSUPP
    ProtocolFamilyNotSupported = 10046, // WSAEPFNOSUPPORT
    AddressFamilyNotSupported = 10047, // WSAEAFNOSUPPORT
    AddressInUse = 10048,             // WSAEADDRINUSE
    AddressNotAvailable = 10049,      // WSAEADDRNOTAVAIL
    NetworkDown = 10050,              // WSAENETDOWN
    NetworkUnreachable = 10051,       // WSAENETUNREACH
    NetworkReset = 10052,             // WSAENETRESET
    ConnectionAborted = 10053,        // WSAECONNABORTED
    ConnectionReset = 10054,          // WSAECONNRESET
    NoBuffers = 10055,                // WSAENOBUFS
    IsConnected = 10056,              // WSAEISCONN
    NotConnected = 10057,             // WSAENOTCONN
    Shutdown = 10058,                 // WSAESHUTDOWN
    TooManyReferences = 10059,        // WSAETOOMANYREFS
    TimedOut = 10060,                 // WSAETIMEDOUT
    ConnectionRefused = 10061,        // WSAECONNREFUSED
    Loop = 10062,                     // WSAELOOP
    NameTooLong = 10063,              // WSAENAMETOOLONG
    HostDown = 10064,                 // WSAEHOSTDOWN
    HostUnreachable = 10065,          // WSAEHOSTUNREACH
    NotInitialised = 10093,           // WSANOTINITIALISED
    HostNotFound = 11001,             // WSAHOST_NOT_FOUND
    TryAgain = 11002,                 // WSATRY_AGAIN
    NoRecovery = 11003,               // WSANO_RECOVERY
    NoData = 11004,                   // WSANO_DATA
};

// An errno without a Windows Sockets counterpart becomes UnmappedErrnoBase + errno: far above
// every Windows Sockets number, so no error text describes it, and the errno can still be read back.
inline constexpr int UnmappedErrnoBase = 20000;

// The one table from errno (as socket, bind, connect, send, recv, setsockopt, ioctl and fcntl set
// it) to the Windows Sockets number. 0 gives None.
WsaError fromErrno(int err) noexcept;

// The same for getaddrinfo's EAI_ results (EAI_SYSTEM takes the current errno).
WsaError fromGaiError(int eaiCode) noexcept;

inline int toInt(WsaError e) noexcept { return static_cast<int>(e); }

// Status: the outcome of a call without a value. True when it succeeded.
struct [[nodiscard]] Status {
    WsaError error = WsaError::None;
    explicit operator bool() const noexcept { return error == WsaError::None; }
};

// Result<T>: a value and the error; the value is meaningful when the error is None, except where a
// function says otherwise (a truncated datagram reports its copied length with MessageSize).
template <class T>
struct [[nodiscard]] Result {
    T value{};
    WsaError error = WsaError::None;
    explicit operator bool() const noexcept { return error == WsaError::None; }
};

// The error of the calling thread's last failing socket call, as WSAGetLastError gave it. Every
// failing call of platform/net sets it; a successful call leaves it as it was.
WsaError lastError() noexcept;
void setLastError(WsaError e) noexcept;

// The category "wsa": message() gives the Windows Sockets symbolic name ("WSAECONNREFUSED"), or
// "Windows Sockets error N" for a number without one. The user-facing descriptions live with the
// programs that show them.
const std::error_category& wsaCategory() noexcept;
std::error_code make_error_code(WsaError e) noexcept;

} // namespace net

template <>
struct std::is_error_code_enum<net::WsaError> : std::true_type {};
