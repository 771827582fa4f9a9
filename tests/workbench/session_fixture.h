#pragma once
// The workbench's main dialog in-process, offscreen, with every message box recorded, and small
// loopback peers made from plain sockets.
#include "workbench/tessivo.h"
#include "resources/tessivo_main.h"
#include "platform/ui/messagebox.h"
#include "workbench/workbenchdlg.h"
#include "tests/support/loopback.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wbtest {

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& o) noexcept : m_fd(o.release()) {}
    Fd& operator=(Fd&& o) noexcept
    {
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

using testsupport::boundPort;
using testsupport::loopback;
using testsupport::waitUntil;
using testsupport::WhileWaiting;

// A socket bound to 127.0.0.1 on a port the system chooses.
inline Fd boundSocket(int type, std::uint16_t& port)
{
    Fd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback(0);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return Fd();
    port = boundPort(fd.get());
    return fd;
}

inline Fd tcpListener(std::uint16_t& port)
{
    Fd fd = boundSocket(SOCK_STREAM, port);
    if (fd && ::listen(fd.get(), 4) != 0)
        return Fd();
    return fd;
}

// A port on which nobody listens (bound a moment ago and closed again).
inline std::uint16_t closedPort()
{
    std::uint16_t port = 0;
    boundSocket(SOCK_STREAM, port);
    return port;
}

inline bool readable(int fd, int timeoutMs = 0, short events = POLLIN)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

inline void sendAll(int fd, const std::string& bytes, int flags = 0)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, flags | MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "send to the dialog failed";
        done += std::size_t(n);
    }
}

// The bytes a peer receives within the timeout, keeping the dialog's event loop running.
inline std::string receiveAtLeast(int fd, std::size_t count, int timeoutMs = 5000)
{
    std::string got;
    (void)waitUntil(
        [&] {
            char buf[65536];
            while (readable(fd)) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0)
                    break;
                got.append(buf, std::size_t(n));
            }
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::setProgramName(QStringLiteral("tessivo"));
        app = std::make_unique<CWorkbenchApp>();
        dlg = std::make_unique<CWorkbenchDlg>();
        app->m_pMainDlg = dlg.get();
        dlg->Create();
        dlg->activateWindow();
    }

    void TearDown() override
    {
        app->m_pMainDlg = nullptr;
        dlg.reset();
        app.reset();
    }

    QWidget* w(int id) const { return dlg->item(id); }
    QString text(int id) const { return dlg->text(id); }
    bool enabled(int id) const { return dlg->isEnabled(id); }
    bool checked(int id) const { return dlg->isChecked(id); }

    void click(int id) { QTest::mouseClick(w(id), Qt::LeftButton); }

    // Replaces a line edit's text as a user does: select all, then type (nothing = erase).
    void type(int id, const QString& textToType)
    {
        auto* e = dlg->control<QLineEdit>(id);
        e->setFocus();
        e->selectAll();
        if (textToType.isEmpty())
            QTest::keyClick(e, Qt::Key_Backspace);
        else
            QTest::keyClicks(e, textToType);
    }

    void typeAddress(int id, const char* dotted)
    {
        auto* ip = dlg->control<ui::IpAddressEdit>(id);
        const QStringList parts = QString::fromLatin1(dotted).split('.');
        for (int i = 0; i < 4; ++i) {
            ip->field(i)->setFocus();
            ip->field(i)->selectAll();
            QTest::keyClicks(ip->field(i), parts[i]);
        }
    }

    // The box text as the dialog shows it, once the pending display writes are done.
    QString shown(int id)
    {
        dlg->FlushDisplay();
        return text(id);
    }

    // The raw view's text as shown, once the pending display writes are done.
    QString rawShown()
    {
        dlg->FlushDisplay();
        return dlg->rawView() ? dlg->rawView()->text(tessivo::IdRawText) : QString();
    }

    // Opens a socket of the chosen kind on 127.0.0.1 and a system-chosen port, which it returns.
    std::uint16_t createSocket(bool udp)
    {
        click(udp ? tessivo::IdUdp : tessivo::IdTcp);
        type(tessivo::IdLocalPort, "0");
        click(tessivo::IdCreateSocket);
        return std::uint16_t(text(tessivo::IdLocalPort).toUInt());
    }

    // Connects the dialog's TCP socket to a fresh listener and gives the accepted peer.
    Fd connectTcpPeer()
    {
        std::uint16_t port = 0;
        Fd listener = tcpListener(port);
        createSocket(false);
        typeAddress(tessivo::IdRemoteAddress, "127.0.0.1");
        type(tessivo::IdRemotePort, QString::number(port));
        click(tessivo::IdConnect);
        Fd peer;
        (void)waitUntil([&] {
            if (readable(listener.get()))
                peer.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            return bool(peer) && enabled(tessivo::IdSend);
        }, 5000);
        return peer;
    }

    testsupport::MessageBoxRecorder boxes;
    std::unique_ptr<CWorkbenchApp> app;
    std::unique_ptr<CWorkbenchDlg> dlg;
};

} // namespace wbtest
