// End to end: the workbench's dialog, its sockets made in the console's namespace, against the built
// tarnex-sim at 192.168.0.125 on a host of its own behind a veth pair: the module's web page over
// TCP and its command channel with a binary frame. The built tessivo is started there as well.
#include "tests/support/modulehost.h"
#include "protocol/moduleframe.h"
#include "tests/workbench/session_fixture.h"
#include "tests/support/wait.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace tessivo;
using namespace wbtest;
using testsupport::ModuleHost;

namespace {

QString binDir()
{
    const QString dir = qEnvironmentVariable("TARNEX_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

class TessivoEndToEnd : public WorkbenchTest {
protected:
    void SetUp() override
    {
        std::string error;
        host = ModuleHost::create(&error);
        ASSERT_TRUE(host) << error;
        ASSERT_TRUE(host->enterConsole());
        inConsole = true;
        const QString sim = binDir() + QStringLiteral("/tarnex-sim");
        ASSERT_TRUE(QFileInfo(sim).isExecutable()) << sim.toStdString();
        module = host->startInModule({sim.toStdString(), "--http-port", "80"},
                                     logDir.filePath(QStringLiteral("sim.log")).toStdString());
        ASSERT_GT(module, 0);
        ASSERT_TRUE(testsupport::waitForTcpPort("192.168.0.125", 50001, 10000));
        ASSERT_TRUE(testsupport::waitForTcpPort("192.168.0.125", 80, 10000));
        WorkbenchTest::SetUp();
    }

    void TearDown() override
    {
        if (dlg)
            WorkbenchTest::TearDown();
        if (inConsole)
            host->leaveConsole();
        if (host && module > 0)
            host->stop(module);
        host.reset();
    }

    // A TCP socket on any local address, connected to the module's port.
    void connectToModule(int port)
    {
        typeAddress(IdLocalAddress, "0.0.0.0");
        createSocket(false);
        typeAddress(IdRemoteAddress, "192.168.0.125");
        type(IdRemotePort, QString::number(port));
        click(IdConnect);
        ASSERT_TRUE(testsupport::waitUntil([&] { return enabled(IdSend); }, 10000));
        ASSERT_TRUE(boxes.empty());
    }

    std::unique_ptr<ModuleHost> host;
    bool inConsole = false;
    pid_t module = -1;
    QTemporaryDir logDir;
};

TEST_F(TessivoEndToEnd, TypedRequestFetchesTheModulesWebPage)
{
    connectToModule(80);
    QTest::keyClicks(w(IdSendData), "GET / HTTP/1.0");
    QTest::keyClick(w(IdSendData), Qt::Key_Return);
    QTest::keyClick(w(IdSendData), Qt::Key_Return);
    click(IdSend);
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(IdReceived).startsWith("HTTP/1."); }, 10000))
        << shown(IdReceived).left(80).toStdString();
    EXPECT_TRUE(boxes.empty());
    EXPECT_GT(dlg->m_nTotalBytes, 0u);
    // Every read is at most 1024 bytes, so the page arrives in at least total/1024 packets.
    EXPECT_GE(dlg->m_nPackets * 1024, dlg->m_nTotalBytes);
}

TEST_F(TessivoEndToEnd, StatusRequestFrameGetsTheReportWhichShowsUpToItsFirstZeroByte)
{
    connectToModule(50001);
    click(IdRawView);
    // The frame's bytes as single characters, the way the send box holds what it sends.
    const tarnex::ModuleFrame frame = tarnex::buildFrame(tarnex::StatusRequest);
    QString frameText;
    for (std::uint8_t b : frame)
        frameText += QChar(b);
    dlg->setText(IdSendData, frameText);
    click(IdSend);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dlg->m_nTotalBytes >= 71; }, 10000));
    EXPECT_EQ(dlg->m_nTotalBytes, 71u);
    // The report starts F0 F0 00: the box gains the two marks, the counters all 71 bytes.
    EXPECT_EQ(shown(IdReceived), QString(QChar(0xF0)) + QChar(0xF0));
    EXPECT_EQ(rawShown(), "F0:F0:");
    EXPECT_EQ(text(IdBytes), "71");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TessivoEndToEnd, TheBuiltProgramStartsWithItsWindowOnTheConsoleHost)
{
    const QString program = binDir() + QStringLiteral("/tessivo_probe");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString shot = logDir.filePath(QStringLiteral("tessivo.png"));
    const int code = host->drawInConsole(program.toStdString(), shot.toStdString());
    EXPECT_EQ(code, 0);
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), dlg->size());
}

} // namespace
