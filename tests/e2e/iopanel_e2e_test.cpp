// End to end: the panel with every setting at its default against the built tarnex-sim at its default
// address 192.168.0.125 on a host of its own (a second namespace behind a veth pair). The panel runs
// in this process, its sockets made in the console's namespace; the built iopanel program is started
// there too and draws its window.
#include "tests/iopanel/iopanel_fixture.h"
#include "tests/support/modulehost.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace iopaneltest {
namespace {

using iopanel::SocketState;
using testsupport::ModuleHost;

QString binDir()
{
    const QString dir = qEnvironmentVariable("TARNEX_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

class PanelEndToEnd : public PanelTest {
protected:
    void SetUp() override
    {
        std::string error;
        host = ModuleHost::create(&error);
        ASSERT_TRUE(host) << error;
        const QString sim = binDir() + QStringLiteral("/tarnex-sim");
        ASSERT_TRUE(QFileInfo(sim).isExecutable()) << sim.toStdString();
        // The module as it comes: every option at its default but the web page, which needs port 80.
        module = host->startInModule({sim.toStdString(), "--http-port", "0", "--inputs", "101010010101"},
                                     logDir.filePath(QStringLiteral("sim.log")).toStdString());
        ASSERT_GT(module, 0);
        ASSERT_TRUE(host->enterConsole());
        inConsole = true;
        ASSERT_TRUE(testsupport::waitForTcpPort("192.168.0.125", 50000, 10000));
        PanelTest::SetUp();
    }

    void TearDown() override
    {
        PanelTest::TearDown();
        if (inConsole)
            host->leaveConsole();
        if (host && module > 0)
            host->stop(module);
        host.reset();
    }

    QTemporaryDir logDir;
    std::unique_ptr<ModuleHost> host;
    pid_t module = -1;
    bool inConsole = false;
};

const QString kOpen = QStringLiteral("OPEN");
const QString kShort = QStringLiteral("SHORT");

TEST_F(PanelEndToEnd, TheDefaultsWorkOverTcp)
{
    click(ctl::Command1);
    ASSERT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Connected...")});
    EXPECT_EQ(form->winsock1().remoteHost(), QStringLiteral("192.168.0.125"));
    boxes.clear();

    clickStatusSent();
    const std::vector<QString> start = {kOpen, kShort, kOpen, kShort, kOpen, kShort, kShort, kOpen, kShort, kOpen,
                                        kShort, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen, kOpen};
    ASSERT_TRUE(waitUntil([&] { return displayTexts() == start; }));

    // All six choices at their start value, Short.
    clickModify();
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Modify Complete !")});
    clickStatusSent();
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kOutputBoxes[0]) == kShort && text(ctl::kOutputBoxes[5]) == kShort; }));

    boxes.clear();
    showTab(2);
    typeInto(ctl::Text6, QStringLiteral("Door 2 open"));
    click(ctl::Command3);
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Mission Complete !")});
    EXPECT_TRUE(text(ctl::Text6).isEmpty());
}

TEST_F(PanelEndToEnd, TheDefaultsWorkOverUdpFromTheChoiceAndAfterConnect)
{
    choose(ctl::UDP);
    EXPECT_EQ(form->winsock2().state(), SocketState::Open);
    clickStatusSent();
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kInputBoxes[0]) == kOpen && text(ctl::kInputBoxes[1]) == kShort && text(ctl::kOutputBoxes[5]) == kOpen; }));

    // Connect binds the fixed local port 50000; still no message.
    click(ctl::Command1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->winsock2().localPort(), iopanel::kLocalUdpPort);
    showTab(1);
    choose(ctl::kOpenOptions[0]);
    click(ctl::Command4);
    ASSERT_TRUE(waitUntil([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QStringLiteral("Modify Complete !")});
    clickStatusSent();
    ASSERT_TRUE(waitUntil([this] { return text(ctl::kOutputBoxes[0]) == kOpen && text(ctl::kOutputBoxes[1]) == kShort; }));
}

TEST_F(PanelEndToEnd, TheBuiltProgramStartsWithItsWindowOnTheConsoleHost)
{
    const QString program = binDir() + QStringLiteral("/iopanel_probe");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString shot = logDir.filePath(QStringLiteral("iopanel.png"));
    const int code = host->drawInConsole(program.toStdString(), shot.toStdString());
    EXPECT_EQ(code, 0);
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(478, 448));
    EXPECT_EQ(image.pixelColor(2, 440), QColor(128, 255, 255));
}

} // namespace
} // namespace iopaneltest
