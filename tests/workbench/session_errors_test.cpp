// The error descriptions: every row of the table, codes without one, and the report forms.
#include "workbench/socketerrors.h"
#include "platform/ui/messagebox.h"
#include "tests/support/messageboxes.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Row pairs a raw integer code with the exact description expected for it. The test casts the
// integer to net::WsaError, so values with no row, such as 0 or -1, can be tried as well.
struct Row {
    int code;
    const char* text;
};

class ErrorTextTest : public ::testing::TestWithParam<Row> {};

TEST_P(ErrorTextTest, DescribesTheCodeExactly)
{
    // EXPECT_STREQ compares the characters, not the pointers, so the returned text may live
    // anywhere.
    EXPECT_STREQ(GetSocketErrorText(static_cast<net::WsaError>(GetParam().code)), GetParam().text);
}

// Each Row becomes its own test case. The second group covers 0, a negative value, values between
// described codes and values beyond them, all of which must fall back to "No more info.".
INSTANTIATE_TEST_SUITE_P(
    AllRows, ErrorTextTest,
    ::testing::Values(
        Row{10013, "The requested address is a broadcast address, but the appropriate flag was not set."},
        Row{10014, "* The lpBuf argument is not in a valid part of the user address space."},
        Row{10022, "Invalid host address / The socket has not been bound with Bind."},
        Row{10024, "No more file descriptors are available."},
        Row{10035, "The socket is marked as nonblocking and the requested operation would block."},
        Row{10036, "A blocking Windows Sockets operation is in progress."},
        Row{10038, "The descriptor is not a socket."},
        Row{10039, "A destination address is required."},
        Row{10040, "The socket is of type UDP, and the datagram is larger than the maximum supported by the "
                   "Windows Sockets implementation."},
        Row{10041, "The specified port is the wrong type for this socket."},
        Row{10043, "The specified port is not supported."},
        Row{10044, "The specified socket type is not supported in this address family."},
        Row{10045, "Out of band was specified, but the socket is not of type TCP."},
        Row{10047, "Address family not supported."},
        Row{10048, "The specified address is already in use."},
        Row{10049, "The specified address is not available from the local machine."},
        Row{10050, "Network subsystem failed."},
        Row{10051, "The network cannot be reached from this host at this time."},
        Row{10052, "The connection must be reset because the Windows Sockets implementation dropped it."},
        Row{10053, "The virtual circuit was aborted due to timeout or other failure."},
        Row{10054, "The virtual circuit was reset by the remote side."},
        Row{10055, "No buffer space is available."},
        Row{10056, "The socket is already connected."},
        Row{10057, "The socket is not connected."},
        Row{10058, "The socket has been shut down."},
        Row{10060, "Attempt to connect timed out without establishing a connection."},
        Row{10061, "The attempt to connect was rejected."},
        Row{10093, "Socket API not initialized."},
        // Codes without a row of their own.
        Row{0, "No more info."},
        Row{10065, "No more info."},
        Row{10042, "No more info."},
        Row{11001, "No more info."},
        Row{10012, "No more info."},
        Row{10015, "No more info."},
        Row{10059, "No more info."},
        Row{10094, "No more info."},
        Row{-1, "No more info."},
        Row{20000 + 98, "No more info."}));

// The sweep counts every code whose text differs from the fallback. The expected 28 equals the
// number of described rows in the table above.
TEST(ErrorTextTable, HasTwentyEightRowsOfPlainAsciiWithinTheReportBuffer)
{
    int rows = 0;
    std::size_t longest = 0;
    // The range stops at 11999, so the row for 20098 is checked only by the parameterized suite.
    for (int code = -100; code < 12000; ++code) {
        const std::string text = GetSocketErrorText(static_cast<net::WsaError>(code));
        if (text == "No more info.")
            continue;
        ++rows;
        longest = std::max(longest, text.size());
        // Each description must fit under 256 bytes and hold no line breaks.
        EXPECT_LT(text.size(), 256u);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
        // Only printable ASCII from 0x20 to 0x7E is accepted, checked byte by byte.
        for (unsigned char c : text)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
    }
    EXPECT_EQ(rows, 28);
    // 119 is the length of the longest description. The report test relies on this figure to see
    // that nothing is cut.
    EXPECT_EQ(longest, 119u);
}

TEST(ErrorReport, ShowsTheLongestDescriptionWholeWithTheOperationAsTitle)
{
    // The recorder is created before any report, so it captures all three boxes in the order they
    // were shown.
    testsupport::MessageBoxRecorder boxes;
    QWidget owner;
    // The operation name becomes the caption, and the description becomes the text.
    ReportSocketError(&owner, "Can't receive from socket", net::WsaError::MessageSize);
    // A null owner is accepted, and the box is still shown and recorded with no owner.
    ReportSocketError(nullptr, "CMSocket", net::WsaError::ConnectionAborted);
    ReportSocketError(nullptr, "CMSocket", net::WsaError::ConnectionReset);

    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].owner, &owner);
    EXPECT_EQ(boxes[0].caption, "Can't receive from socket");
    // The MessageSize description must arrive whole in the box: all 119 characters, equal to the
    // table's text.
    EXPECT_EQ(boxes[0].text.size(), 119);
    EXPECT_EQ(boxes[0].text, GetSocketErrorText(net::WsaError::MessageSize));
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Error);
    EXPECT_EQ(boxes[1].owner, nullptr);
    EXPECT_EQ(boxes[1].caption, "CMSocket");
    EXPECT_EQ(boxes[1].text, "The virtual circuit was aborted due to timeout or other failure.");
    EXPECT_EQ(boxes[2].text, "The virtual circuit was reset by the remote side.");
}

} // namespace
