// End to end: the console's dialog, its sockets made in the console's namespace, against the built
// tarnex-sim at 192.168.0.125 on a host of its own, in networks shaped like real ones: a desktop on one
// switch with its gateway, and a console with two cards whose default route is on the other card.
// Discovery crosses as a limited broadcast out of the cards. The built demo program is started on the
// console host as well.
#include "tests/console/consolefixture.h"
#include "tests/support/modulehost.h"

#include "protocol/moduleframe.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace consoletest;
using testsupport::ModuleHost;

namespace {

QString binDir()
{
    const QString dir = qEnvironmentVariable("TARNEX_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

const QStringList kModuleRow{QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"), QStringLiteral("125")};

} // namespace

class DemoEndToEnd : public ConsoleFixture {
protected:
    virtual testsupport::NetworkShape networkShape() const { return testsupport::NetworkShape::Desktop; }

    void SetUp() override
    {
        std::string error;
        host = ModuleHost::create(&error, networkShape());
        ASSERT_TRUE(host) << error;
        ASSERT_TRUE(host->enterConsole());
        inConsole = true;
        ConsoleFixture::SetUp();
    }

    void TearDown() override
    {
        ConsoleFixture::TearDown();
        if (inConsole)
            host->leaveConsole();
        if (host && module > 0)
            host->stop(module);
        host.reset();
    }

    // The module with its defaults (192.168.0.125, 00:1A:2B:3C:4D:5E) and the given extra options.
    void startModule(std::vector<std::string> extra = {})
    {
        const QString sim = binDir() + QStringLiteral("/tarnex-sim");
        ASSERT_TRUE(QFileInfo(sim).isExecutable()) << sim.toStdString();
        std::vector<std::string> argv{sim.toStdString(), "--http-port", "0", "--inputs", "110000000011"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        module = host->startInModule(argv, logDir.filePath(QStringLiteral("sim.log")).toStdString());
        ASSERT_GT(module, 0);
        ASSERT_TRUE(testsupport::waitForTcpPort("192.168.0.125", 50001, 10000));
    }

    QStringList setupRow() { return {text(IDC_SETUP_IP1), text(IDC_SETUP_IP2), text(IDC_SETUP_IP3), text(IDC_SETUP_IP4)}; }
    QStringList connectRow() { return {text(IDC_IP1), text(IDC_IP2), text(IDC_IP3), text(IDC_IP4)}; }

    // Sends "Read status" and gives the report's 71 bytes as the display shows them.
    Bytes readStatus()
    {
        click(IDC_CLEAR);
        click(IDC_READ_STATUS);
        Bytes report;
        const bool shown = waitUntil([&] { return text(IDC_RECEIVE).size() >= 71 * 3; });
        if (!shown)
            return report;
        const QStringList pairs = text(IDC_RECEIVE).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& pair : pairs.mid(0, 71))
            report.push_back(std::uint8_t(pair.toUInt(nullptr, 16)));
        return report;
    }

    QTemporaryDir logDir;
    std::unique_ptr<ModuleHost> host;
    pid_t module = -1;
    bool inConsole = false;
};

// The must-haves in every shape of network.
class DemoOnEveryNetwork : public DemoEndToEnd, public ::testing::WithParamInterface<testsupport::NetworkShape> {
protected:
    testsupport::NetworkShape networkShape() const override { return GetParam(); }
};

TEST_P(DemoOnEveryNetwork, SearchFillsBothRowsTheHardwareAddressAndTheLocalAddressOnTheModulesNetwork)
{
    startModule();
    click(IDC_IP_SEARCH);
    ASSERT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(setupRow(), kModuleRow);
    EXPECT_EQ(connectRow(), kModuleRow);
    EXPECT_EQ(text(IDC_MAC), QStringLiteral("00.1A.2B.3C.4D.5E"));
    EXPECT_EQ(text(IDC_LOCAL_IP), QStringLiteral("192.168.0.10"));
    EXPECT_TRUE(enabled(IDC_CONNECT));
    EXPECT_TRUE(enabled(IDC_IP_SET));
    EXPECT_TRUE(enabled(IDC_DEVICE_SET));
}

TEST_P(DemoOnEveryNetwork, IpSetSucceedsAndALaterFiveByteAnswerIsSetFail)
{
    startModule({"--reboot-ms", "100"});
    click(IDC_IP_SEARCH);
    ASSERT_EQ(setupRow(), kModuleRow);
    typeInto(IDC_SETUP_IP4, QStringLiteral("77"));
    click(IDC_IP_SET);
    ASSERT_EQ(boxTexts(), QStringList{QStringLiteral("Set successful,please wait 5-10 seconds,the device reboot!")});
    EXPECT_EQ(connectRow(), (QStringList{QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"), QStringLiteral("77")}));

    // Another device on the module's network answers the next set with five bytes.
    host->stop(module);
    module = host->startInModule({"sh", "-c", "exec socat -T 10 UDP4-RECVFROM:5050,broadcast SYSTEM:'printf 12345'"});
    ASSERT_GT(module, 0);
    typeInto(IDC_SETUP_IP4, QStringLiteral("78"));
    boxes.clear();
    // Until the device listens, a set has no answer.
    for (int attempt = 0; attempt < 10 && !boxTexts().contains(QStringLiteral("Set fail")); ++attempt)
        click(IDC_IP_SET);
    EXPECT_EQ(boxTexts().last(), QStringLiteral("Set fail"));
    EXPECT_EQ(boxTexts().count(QStringLiteral("Set fail")), 1) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(text(IDC_IP4), QStringLiteral("77"));
}

TEST_P(DemoOnEveryNetwork, ConnectAndReadStatusReachTheModule)
{
    startModule();
    click(IDC_IP_SEARCH);
    ASSERT_EQ(connectRow(), kModuleRow);
    click(IDC_CONNECT);
    ASSERT_EQ(dlg->connected.load(), 1) << boxTexts().join(QLatin1Char('|')).toStdString();
    const Bytes report = readStatus();
    ASSERT_EQ(report.size(), 71u) << text(IDC_RECEIVE).toStdString();
    EXPECT_EQ(report[3], tarnex::StatusReport);
    click(IDC_CLOSE);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shapes, DemoOnEveryNetwork,
                         ::testing::Values(testsupport::NetworkShape::Desktop, testsupport::NetworkShape::TwoCards),
                         [](const auto& info) {
                             return info.param == testsupport::NetworkShape::Desktop ? "Desktop" : "TwoCards";
                         });

TEST_F(DemoEndToEnd, IpSetSucceedsAndTheModuleReportsItsNewAddress)
{
    startModule({"--reboot-ms", "100"});
    click(IDC_IP_SEARCH);
    ASSERT_EQ(setupRow(), kModuleRow);
    typeInto(IDC_SETUP_IP4, QStringLiteral("77"));
    click(IDC_IP_SET);
    ASSERT_EQ(boxTexts(), QStringList{QStringLiteral("Set successful,please wait 5-10 seconds,the device reboot!")});
    EXPECT_EQ(connectRow(), (QStringList{QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("0"), QStringLiteral("77")}));

    // After its restart the module answers a search with the new address.
    boxes.clear();
    EXPECT_TRUE(waitUntil(
        [&] {
            typeInto(IDC_SETUP_IP4, QStringLiteral("0"));
            click(IDC_IP_SEARCH);
            return text(IDC_SETUP_IP4) == QStringLiteral("77");
        },
        10000));
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

// Nobody answers beyond the gateway: the console gives up as the platform it was made for does.
TEST_F(DemoEndToEnd, ConnectToAnAddressWithNoHostBehindItSaysConnectFailWithin25Seconds)
{
    startModule();
    click(IDC_IP_SEARCH);
    ASSERT_TRUE(enabled(IDC_CONNECT));
    typeInto(IDC_IP1, QStringLiteral("10"));
    typeInto(IDC_IP2, QStringLiteral("99"));
    typeInto(IDC_IP3, QStringLiteral("0"));
    typeInto(IDC_IP4, QStringLiteral("1"));
    ASSERT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    QElapsedTimer timer;
    timer.start();
    click(IDC_CONNECT);
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("connect fail")});
    EXPECT_LT(elapsed, 25000);
    // Not sooner than the platform's wait of about 21 s: a slow module still gets its chance.
    EXPECT_GE(elapsed, 20000);
    EXPECT_EQ(dlg->connected.load(), 0);
    EXPECT_TRUE(enabled(IDC_CONNECT));
}

TEST_F(DemoEndToEnd, ConnectReadStatusAndWriteIo2ChangeAndShowTheModulesState)
{
    startModule();
    click(IDC_IP_SEARCH);
    ASSERT_EQ(connectRow(), kModuleRow);
    click(IDC_CONNECT);
    ASSERT_EQ(dlg->connected.load(), 1) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(enabled(IDC_CLOSE));

    Bytes report = readStatus();
    ASSERT_EQ(report.size(), 71u) << text(IDC_RECEIVE).toStdString();
    EXPECT_EQ(report[3], tarnex::StatusReport);
    // The inputs as the module was started: 1 and 2, 11 and 12 Open.
    const auto states = tarnex::decodeStatusReport(report);
    EXPECT_EQ(states.inputs[0], 0x01);
    EXPECT_EQ(states.inputs[2], 0x00);
    EXPECT_EQ(states.inputs[11], 0x01);
    // The display shows pairs with a trailing blank.
    EXPECT_TRUE(text(IDC_RECEIVE).startsWith(QStringLiteral("F0 F0 00 02 ")));
    EXPECT_TRUE(text(IDC_RECEIVE).endsWith(QLatin1Char(' ')));

    click(IDC_CLEAR);
    click(IDC_WRITE_IO2);
    ASSERT_TRUE(waitUntil([&] { return text(IDC_RECEIVE).size() >= 71 * 3; }));
    EXPECT_TRUE(text(IDC_RECEIVE).startsWith(QStringLiteral("F0 F0 00 04 "))) << text(IDC_RECEIVE).toStdString();
    report = readStatus();
    ASSERT_EQ(report.size(), 71u);
    const auto after = tarnex::decodeStatusReport(report);
    EXPECT_EQ(after.outputs, (std::array<std::uint8_t, 6>{0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));

    click(IDC_CLOSE);
    EXPECT_EQ(dlg->connected.load(), 0);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(DemoEndToEnd, ALateModuleGivesReceiveFailAndTheNextSearchTakesItsAnswer)
{
    startModule({"--delay-ms", "1400"});
    click(IDC_IP_SEARCH);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Receive fail")});
    EXPECT_EQ(setupRow(), QStringList(4, QStringLiteral("0")));
    // The late answer arrives and waits on the socket; the next search takes it as its own reply.
    ASSERT_TRUE(waitUntil([&] {
        const auto waiting = dlg->udpSocket.bytesAvailable();
        return waiting && waiting.value > 0;
    }));
    boxes.clear();
    click(IDC_IP_SEARCH);
    EXPECT_TRUE(boxes.empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(setupRow(), kModuleRow);
}

TEST_F(DemoEndToEnd, NoModuleGivesReceiveFailAndASetWithoutAnswerRceiveFail)
{
    click(IDC_IP_SEARCH);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Receive fail")});
    EXPECT_FALSE(enabled(IDC_CONNECT));
    dlg->enable(IDC_IP_SET); // as after an earlier reply from a module that has gone since
    boxes.clear();
    click(IDC_IP_SET);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Rceive fail")});
}

TEST_F(DemoEndToEnd, APort50000HeldByAnotherProgramGivesBindFail)
{
    startModule();
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(50000);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    click(IDC_IP_SEARCH);
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Bind fail")});
    EXPECT_EQ(dlg->udpReady, 0);
    ::close(holder);
    boxes.clear();
    click(IDC_IP_SEARCH);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(setupRow(), kModuleRow);
}

TEST_F(DemoEndToEnd, TheBuiltProgramStartsWithItsWindowOnTheConsoleHost)
{
    const QString program = binDir() + QStringLiteral("/demo_probe");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString shot = logDir.filePath(QStringLiteral("demo.png"));
    const int code = host->drawInConsole(program.toStdString(), shot.toStdString());
    EXPECT_EQ(code, 0);
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), dlg->size());
}
