// The errno to Windows Sockets table, the "wsa" category and the per-thread last error.
#include "platform/net/wsaerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>
#include <set>
#include <thread>

namespace {

// One row of the errno table: the errno value, a printable name, and the Windows Sockets number
// expected for it.
struct ErrnoCase {
    int err;
    const char* name;
    int code;
};

// gtest calls this to print a parameter, so a failing case shows its errno name instead of raw
// struct bytes.
void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << c.name; }

class ErrnoTable : public ::testing::TestWithParam<ErrnoCase> {};

// Each row converts through fromErrno and toInt. Several errnos share a number: EAGAIN,
// EWOULDBLOCK and EINPROGRESS all give 10035, and errno 0 gives 0.
TEST_P(ErrnoTable, MapsToTheWindowsSocketsNumber)
{
    EXPECT_EQ(net::toInt(net::fromErrno(GetParam().err)), GetParam().code);
}

// Every errno that socket, bind, connect, send, recv, setsockopt and ioctl give on Linux.
INSTANTIATE_TEST_SUITE_P(Linux, ErrnoTable,
                         ::testing::Values(ErrnoCase{0, "none", 0},
                                           ErrnoCase{EINTR, "EINTR", 10004},
                                           ErrnoCase{EACCES, "EACCES", 10013},
                                           ErrnoCase{EPERM, "EPERM", 10013},
                                           ErrnoCase{EFAULT, "EFAULT", 10014},
                                           ErrnoCase{EINVAL, "EINVAL", 10022},
                                           ErrnoCase{ENOTTY, "ENOTTY", 10022},
                                           ErrnoCase{EMFILE, "EMFILE", 10024},
                                           ErrnoCase{ENFILE, "ENFILE", 10024},
                                           ErrnoCase{EAGAIN, "EAGAIN", 10035},
                                           ErrnoCase{EWOULDBLOCK, "EWOULDBLOCK", 10035},
                                           ErrnoCase{EINPROGRESS, "EINPROGRESS", 10035},
                                           ErrnoCase{EALREADY, "EALREADY", 10037},
                                           ErrnoCase{ENOTSOCK, "ENOTSOCK", 10038},
                                           ErrnoCase{EBADF, "EBADF", 10038},
                                           ErrnoCase{EDESTADDRREQ, "EDESTADDRREQ", 10039},
                                           ErrnoCase{EMSGSIZE, "EMSGSIZE", 10040},
                                           ErrnoCase{EPROTOTYPE, "EPROTOTYPE", 10041},
                                           ErrnoCase{ENOPROTOOPT, "ENOPROTOOPT", 10042},
                                           ErrnoCase{EPROTONOSUPPORT, "EPROTONOSUPPORT", 10043},
                                           ErrnoCase{ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT", 10044},
                                           ErrnoCase{EOPNOTSUPP, "EOPNOTSUPP", 10045},
                                           ErrnoCase{EPFNOSUPPORT, "EPFNOSUPPORT", 10046},
                                           ErrnoCase{EAFNOSUPPORT, "EAFNOSUPPORT", 10047},
                                           ErrnoCase{EADDRINUSE, "EADDRINUSE", 10048},
                                           ErrnoCase{EADDRNOTAVAIL, "EADDRNOTAVAIL", 10049},
                                           ErrnoCase{ENETDOWN, "ENETDOWN", 10050},
                                           ErrnoCase{ENODEV, "ENODEV", 10050},
                                           ErrnoCase{ENETUNREACH, "ENETUNREACH", 10051},
                                           ErrnoCase{ENETRESET, "ENETRESET", 10052},
                                           ErrnoCase{ECONNABORTED, "ECONNABORTED", 10053},
                                           ErrnoCase{ECONNRESET, "ECONNRESET", 10054},
                                           ErrnoCase{ENOBUFS, "ENOBUFS", 10055},
                                           ErrnoCase{ENOMEM, "ENOMEM", 10055},
                                           ErrnoCase{EISCONN, "EISCONN", 10056},
                                           ErrnoCase{ENOTCONN, "ENOTCONN", 10057},
                                           ErrnoCase{ESHUTDOWN, "ESHUTDOWN", 10058},
                                           ErrnoCase{EPIPE, "EPIPE", 10058},
                                           ErrnoCase{ETOOMANYREFS, "ETOOMANYREFS", 10059},
                                           ErrnoCase{ETIMEDOUT, "ETIMEDOUT", 10060},
                                           ErrnoCase{ECONNREFUSED, "ECONNREFUSED", 10061},
                                           ErrnoCase{ELOOP, "ELOOP", 10062},
                                           ErrnoCase{ENAMETOOLONG, "ENAMETOOLONG", 10063},
                                           ErrnoCase{EHOSTDOWN, "EHOSTDOWN", 10064},
                                           ErrnoCase{EHOSTUNREACH, "EHOSTUNREACH", 10065}));

// The codes the workbench describes in words; a number outside this set reads "No more info.".
const std::set<int> describedCodes = {10013, 10014, 10022, 10024, 10035, 10036, 10038, 10039, 10040, 10041,
                                      10043, 10044, 10045, 10047, 10048, 10049, 10050, 10051, 10052, 10053,
                                      10054, 10055, 10056, 10057, 10058, 10060, 10061, 10093};

// Each errno here is absent from the table, so it must map to UnmappedErrnoBase plus itself (EIO
// gives UnmappedErrnoBase + EIO) and must not hit a described code. 4095 covers a large errno.
TEST(ErrnoTable, UnknownErrnoGivesANumberWithoutDescription)
{
    for (int err : {EIO, ENOENT, ENOSPC, EROFS, EDOM, ERANGE, EDEADLK, ENODATA, EXDEV, 4095}) {
        const int code = net::toInt(net::fromErrno(err));
        EXPECT_FALSE(describedCodes.count(code)) << "errno " << err << " gave " << code;
        EXPECT_EQ(code, net::UnmappedErrnoBase + err) << "errno " << err;
    }
}

// Every errno from 1 to 199 must map either to its own unmapped number or into the 10004 to 10093
// range the table uses.
TEST(ErrnoTable, NoKnownErrnoLandsOnTheUnmappedRange)
{
    for (int err = 1; err < 200; ++err) {
        const int code = net::toInt(net::fromErrno(err));
        EXPECT_TRUE(code == net::UnmappedErrnoBase + err || (code >= 10004 && code <= 10093)) << err;
    }
}

// One resolver case: a getaddrinfo error value and the number it should map to.
struct GaiCase {
    int eai;
    int code;
};

class GaiTable : public ::testing::TestWithParam<GaiCase> {};

TEST_P(GaiTable, MapsToTheHostLookupNumber)
{
    EXPECT_EQ(net::toInt(net::fromGaiError(GetParam().eai)), GetParam().code);
}

// EAI_NODATA and EAI_ADDRFAMILY both give 11004, and EAI_MEMORY gives 10055, the same number as
// ENOMEM.
INSTANTIATE_TEST_SUITE_P(Resolver, GaiTable,
                         ::testing::Values(GaiCase{0, 0}, GaiCase{EAI_NONAME, 11001}, GaiCase{EAI_AGAIN, 11002},
                                           GaiCase{EAI_FAIL, 11003}, GaiCase{EAI_NODATA, 11004},
                                           GaiCase{EAI_ADDRFAMILY, 11004}, GaiCase{EAI_MEMORY, 10055}));

TEST(GaiTable, SystemErrorTakesErrno)
{
    // For EAI_SYSTEM the real cause is in errno, so errno is set right before the call and its
    // mapping is what comes out.
    errno = ECONNREFUSED;
    EXPECT_EQ(net::fromGaiError(EAI_SYSTEM), net::WsaError::ConnectionRefused);
}

TEST(WsaCategory, NamesTheCategoryAndTheCodes)
{
    // The implicit conversion to std::error_code relies on WsaError being registered as an
    // error-code enum.
    const std::error_code ec = net::WsaError::ConnectionRefused;
    EXPECT_STREQ(ec.category().name(), "wsa");
    EXPECT_EQ(ec.value(), 10061);
    EXPECT_EQ(ec.message(), "WSAECONNREFUSED");
    EXPECT_EQ(std::error_code(net::WsaError::HostNotFound).message(), "WSAHOST_NOT_FOUND");
    // 20005 has no symbolic name, so the message falls back to the generic text carrying the
    // number.
    EXPECT_EQ(net::make_error_code(static_cast<net::WsaError>(20005)).message(), "Windows Sockets error 20005");
    // None has value 0, so the error_code converts to false.
    EXPECT_FALSE(std::error_code(net::WsaError::None));
}

TEST(LastError, IsKeptPerThread)
{
    net::setLastError(net::WsaError::AddressInUse);
    // seenByOther starts as Fault, so reading None afterwards proves the other thread really read
    // its own, still unset, last error.
    net::WsaError seenByOther = net::WsaError::Fault;
    std::thread other([&] {
        seenByOther = net::lastError();
        net::setLastError(net::WsaError::TimedOut);
    });
    // After join, the other thread's TimedOut must not have replaced this thread's AddressInUse.
    other.join();
    EXPECT_EQ(seenByOther, net::WsaError::None);
    EXPECT_EQ(net::lastError(), net::WsaError::AddressInUse);
}

} // namespace
