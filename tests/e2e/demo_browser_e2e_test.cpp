// End to end: "Device Set" after a real search opens the module's page in the browser the desktop
// registers. The browser is a script that records its arguments and fetches the address it was given,
// from the console host, where it runs because the console started it there; the module is the built
// tarnex-sim at 192.168.0.125 with its web page on port 80.
#include "tests/console/consolefixture.h"
#include "tests/support/modulehost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace consoletest;
using testsupport::ModuleHost;

namespace {

QString binDir()
{
    const QString dir = qEnvironmentVariable("TARNEX_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

class DeviceSetEndToEnd : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        std::string error;
        host = ModuleHost::create(&error);
        ASSERT_TRUE(host) << error;
        const QString sim = binDir() + QStringLiteral("/tarnex-sim");
        ASSERT_TRUE(QFileInfo(sim).isExecutable()) << sim.toStdString();
        module = host->startInModule({sim.toStdString(), "--http-port", "80"},
                                     home.filePath(QStringLiteral("sim.log")).toStdString());
        ASSERT_GT(module, 0);
        ASSERT_TRUE(host->enterConsole());
        inConsole = true;
        ASSERT_TRUE(testsupport::waitForTcpPort("192.168.0.125", 80, 10000));

        // A desktop of our own: the recording browser is the default for HTML documents.
        const QByteArray root = home.path().toUtf8();
        for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
                                         {"XDG_CONFIG_DIRS", "/etc-xdg"}, {"XDG_DATA_DIRS", "/share"},
                                         {"PATH", "/bin"}, {"BROWSER", ""}}) {
            saved.emplace_back(name, qgetenv(name));
            qputenv(name, root + sub);
        }
        QDir(home.path()).mkpath(QStringLiteral("config"));
        QDir(home.path()).mkpath(QStringLiteral("data/applications"));
        writeFile(QStringLiteral("config/mimeapps.list"), "[Default Applications]\ntext/html=recorder.desktop\n");
        writeFile(QStringLiteral("data/applications/recorder.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + root + "/recorder %u\n");
        // Records its arguments, then asks the address's host for its page as a browser would.
        writeFile(QStringLiteral("recorder"),
                  "#!/bin/bash\n"
                  "printf '%s\\n' \"$@\" > '" + root + "/arguments'\n"
                  "host=${1#http://}; host=${host%%/*}\n"
                  "exec 3<>/dev/tcp/$host/80 || exit 1\n"
                  "printf 'GET / HTTP/1.0\\r\\nHost: %s\\r\\n\\r\\n' \"$host\" >&3\n"
                  "/bin/cat <&3 > '" + root + "/page.part'\n"
                  "/bin/mv '" + root + "/page.part' '" + root + "/page'\n");
        QFile::setPermissions(home.filePath(QStringLiteral("recorder")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ConsoleFixture::SetUp();
    }

    void TearDown() override
    {
        ConsoleFixture::TearDown();
        for (const auto& [name, value] : saved)
            qputenv(name, value);
        if (inConsole)
            host->leaveConsole();
        if (host && module > 0)
            host->stop(module);
        host.reset();
    }

    void writeFile(const QString& relative, const QByteArray& content)
    {
        QFile file(home.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray readFile(const QString& relative)
    {
        QFile file(home.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home;
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::unique_ptr<ModuleHost> host;
    pid_t module = -1;
    bool inConsole = false;
};

TEST_F(DeviceSetEndToEnd, OpensTheFoundModulesPageInTheRegisteredBrowser)
{
    click(IDC_IP_SEARCH);
    ASSERT_TRUE(boxes.empty());
    ASSERT_EQ(text(IDC_SETUP_IP4), QStringLiteral("125"));
    click(IDC_DEVICE_SET);
    EXPECT_TRUE(boxes.empty()); // no "Open IE error！"
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(home.filePath(QStringLiteral("page"))); }, 10000))
        << "the browser did not fetch the page";
    EXPECT_EQ(readFile(QStringLiteral("arguments")), QByteArray("http://192.168.0.125\n"));
    const QByteArray page = readFile(QStringLiteral("page"));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.left(200).toStdString();
    EXPECT_TRUE(page.contains("192.168.0.125")) << page.left(2000).toStdString();
    EXPECT_FALSE(enabled(IDC_DEVICE_SET));
}

} // namespace
