// The application object: start-up failure, the modal run, and the routing of the socket messages.
#include "tests/workbench/session_fixture.h"
#include "tests/support/messageboxes.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

using namespace tessivo;
using namespace wbtest;

namespace {

// An application whose socket start-up always reports failure, used to drive InitInstance's
// failure path.
class NoSocketsApp : public CWorkbenchApp {
protected:
    bool StartSockets() override { return false; }
};

TEST(WorkbenchApp, WithoutSocketsOnlyTheMessageIsShown)
{
    ui::setProgramName(QStringLiteral("tessivo"));
    bool windowSeen = false;
    // Runs as each box is shown and notes whether a main dialog is visible at that moment.
    const testsupport::MessageBoxRecorder boxes([&](const ui::MessageBoxRecord&) {
        for (QWidget* top : QApplication::topLevelWidgets())
            windowSeen |= top->isVisible() && qobject_cast<CWorkbenchDlg*>(top);
    });
    NoSocketsApp app;
    // InitInstance returns false, with exactly one box: no owner, and the caption set by
    // setProgramName.
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Windows sockets initialization failed.");
    EXPECT_EQ(boxes[0].caption, "tessivo");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_FALSE(windowSeen);
    // No main dialog pointer is left behind.
    EXPECT_EQ(app.m_pMainDlg, nullptr);
}

TEST(WorkbenchApp, RunsTheMainDialogModallyUntilExit)
{
    ui::setProgramName(QStringLiteral("tessivo"));
    CWorkbenchApp app;
    CWorkbenchDlg* seen = nullptr;
    // A zero-delay shot runs only once InitInstance's modal loop is spinning; clicking Exit (id 2)
    // ends that loop.
    QTimer::singleShot(0, [&] {
        seen = app.m_pMainDlg;
        ASSERT_NE(seen, nullptr);
        EXPECT_TRUE(seen->isVisible());
        QTest::mouseClick(seen->item(2), Qt::LeftButton);
    });
    // InitInstance returns false even after a normal run, and clears m_pMainDlg afterwards.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(app.m_pMainDlg, nullptr);
}

TEST_F(WorkbenchTest, ConnectedMessageEnablesSendWhateverItsCode)
{
    createSocket(false);
    ASSERT_FALSE(enabled(IdSend));
    // A nonzero code still enables Send. Delivery is queued, so the check polls for up to 2000 ms.
    PostSocketMessage(WM_SOCKET_CONNECTED, 10060, 0, dlg->socket()->serial());
    ASSERT_TRUE(testsupport::waitUntil([&] { return enabled(IdSend); }, 2000));
    EXPECT_TRUE(boxes.empty()); // the report belongs to the socket's notification, not the message
}

TEST_F(WorkbenchTest, MessagesOfADestroyedSocketAreDropped)
{
    createSocket(false);
    // The serial identifies this socket instance; messages carrying it after the socket is
    // destroyed must change nothing.
    const std::uint64_t old = dlg->socket()->serial();
    click(IdDestroySocket);
    PostSocketMessage(WM_SOCKET_CONNECTED, 0, 0, old);
    PostSocketMessage(WM_SOCKET_DATA, 0, 0, old);
    // Gives the queued messages time to be delivered before the checks.
    QTest::qWait(50);
    EXPECT_FALSE(enabled(IdSend));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WorkbenchTest, WithoutAMainDialogMessagesGoNowhere)
{
    createSocket(false);
    // With no main dialog pointer, the message reaches no dialog and Send stays disabled.
    app->m_pMainDlg = nullptr;
    PostSocketMessage(WM_SOCKET_CONNECTED, 0, 0, dlg->socket()->serial());
    QTest::qWait(50);
    EXPECT_FALSE(enabled(IdSend));
}

TEST_F(WorkbenchTest, DataMessageWithNothingToReadIsSilent)
{
    createSocket(true);
    PostSocketMessage(WM_SOCKET_DATA, 0, 0, dlg->socket()->serial());
    // Both lParam values are sent with nothing to read; neither one shows a box or counts a
    // packet.
    PostSocketMessage(WM_SOCKET_DATA, 0, 1, dlg->socket()->serial());
    QTest::qWait(50);
    EXPECT_TRUE(boxes.empty()); // 10035 passes silently
    EXPECT_EQ(text(IdPackets), "0");
}

// The socket's handlers, called as the platform calls them.
class ProbeSocket : public CMSocket {
public:
    using CMSocket::OnAccept;
    using CMSocket::OnConnect;
    using CMSocket::OnOutOfBandData;
    using CMSocket::OnReceive;
};

// Records each socket message's message, wParam and lParam. It returns false, so every event still
// reaches its receiver.
class MessageLog : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == SocketMessage::eventType()) {
            const auto* m = static_cast<SocketMessage*>(e);
            seen.push_back({m->message, m->wParam, m->lParam});
        }
        return false;
    }
    std::vector<std::array<int, 3>> seen;
};

TEST(CMSocketNotifications, PostTheirMessageBeforeTheReport)
{
    MessageLog log;
    // Installed on the application object so that it sees events for every receiver.
    qApp->installEventFilter(&log);
    std::vector<std::size_t> postedBeforeBox;
    const testsupport::MessageBoxRecorder boxes([&](const ui::MessageBoxRecord&) {
        // Pending messages are delivered before counting, so each entry is the number posted
        // before that box was shown.
        DeliverSocketMessages();
        postedBeforeBox.push_back(log.seen.size());
    });

    ProbeSocket socket;
    // One call per handler, each with a different code.
    socket.OnConnect(net::WsaError::ConnectionRefused);
    socket.OnReceive(net::WsaError::None);
    socket.OnOutOfBandData(net::WsaError::ConnectionReset);
    socket.OnAccept(net::WsaError::ConnectionAborted);
    DeliverSocketMessages();
    qApp->removeEventFilter(&log);

    using Row = std::array<int, 3>;
    ASSERT_EQ(log.seen.size(), 3u);
    // OnConnect posts 10061, OnReceive posts data with lParam 0, and out-of-band posts data with
    // lParam 1 and code 10054.
    EXPECT_EQ(log.seen[0], (Row{WM_SOCKET_CONNECTED, 10061, 0}));
    EXPECT_EQ(log.seen[1], (Row{WM_SOCKET_DATA, 0, 0}));
    EXPECT_EQ(log.seen[2], (Row{WM_SOCKET_DATA, 10054, 1}));

    ASSERT_EQ(boxes.size(), 3u); // code 0 reports nothing; accept reports but posts nothing
    EXPECT_EQ(boxes[0].text, "The attempt to connect was rejected.");
    EXPECT_EQ(boxes[1].text, "The virtual circuit was reset by the remote side.");
    EXPECT_EQ(boxes[2].text, "The virtual circuit was aborted due to timeout or other failure.");
    for (const auto& b : boxes) {
        EXPECT_EQ(b.caption, "CMSocket");
        EXPECT_EQ(b.owner, nullptr);
        EXPECT_EQ(b.icon, ui::MessageIcon::Error);
    }
    // Traced: connect posts its message (1) then shows a box; receive posts (2) with no box;
    // out-of-band posts (3) then shows a box; accept shows a box and posts nothing, so the count
    // stays at 3.
    EXPECT_EQ(postedBeforeBox, (std::vector<std::size_t>{1, 3, 3}));
}

} // namespace

namespace {

// Closes the modal dialog that the next click opens and tells its caption and owner.
struct ModalSeen {
    QString caption;
    QWidget* owner = nullptr;
};

// Queued with a zero delay, so it runs inside the modal loop that the caller's click enters. seen
// is captured by reference and must outlive that click. Tied to context, so the shot is dropped if
// context is destroyed first.
void closeNextModal(QObject* context, ModalSeen& seen)
{
    QTimer::singleShot(0, context, [&seen] {
        QWidget* modal = QApplication::activeModalWidget();
        // No modal open means the click opened nothing; seen keeps its empty values.
        if (!modal)
            return;
        seen.caption = modal->windowTitle();
        seen.owner = modal->parentWidget();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
}

struct OpenCase {
    int id;
    const char* caption;
};

// The session fixture combined with one button id and its expected caption.
class SecondaryDialog : public WorkbenchTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SecondaryDialog, ButtonOpensItModallyOwnedByTheMainWindow)
{
    ModalSeen seen;
    closeNextModal(dlg.get(), seen);
    click(GetParam().id);
    EXPECT_EQ(seen.caption, GetParam().caption);
    EXPECT_EQ(seen.owner, dlg.get());
    // The main window stays shown after the modal closes.
    EXPECT_TRUE(dlg->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Buttons, SecondaryDialog,
                         ::testing::Values(OpenCase{IdAbout, "About Tessivo"}, OpenCase{IdSystemInfo, "System Info"},
                                           OpenCase{IdResolver, "Resolver"}, OpenCase{IdHelp, "Help"}));

TEST_F(WorkbenchTest, WindowMenuItemOpensTheAboutBox)
{
    // Alt+Space opens the window menu.
    QTest::keyClick(dlg.get(), Qt::Key_Space, Qt::AltModifier);
    QMenu* menu = dlg->systemMenu().menu();
    ASSERT_NE(menu, nullptr);
    QAction* about = nullptr;
    // The About item is found by its data value 16; if several match, the last one is kept.
    for (QAction* a : menu->actions())
        if (a->data().toUInt() == 16u)
            about = a;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "&About Tessivo...");
    ModalSeen seen;
    closeNextModal(dlg.get(), seen);
    about->trigger();
    EXPECT_EQ(seen.caption, "About Tessivo");
    EXPECT_EQ(seen.owner, dlg.get());
    // Hides the menu so it does not stay open into later tests.
    menu->hide();
}

} // namespace
