// tarnex status, set, alarm and watch as a user runs them, on the console host of a small plant:
// a fleet of three modules behind the first card, a silent module behind the second.
#include "tests/cli/plant.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace clitest;

namespace {

std::string tarnex()
{
    return program("tarnex");
}

class CommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        s_plant = Plant::create(&error).release();
        ASSERT_NE(s_plant, nullptr) << error;
        ASSERT_TRUE(s_plant->addAddresses(s_plant->hostA(), "10.1.0.", 10, 3));
        ASSERT_TRUE(s_plant->addAddresses(s_plant->hostB(), "10.2.0.", 20, 1));
    }
    static void TearDownTestSuite()
    {
        delete s_plant;
        s_plant = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(s_plant, nullptr);
        startFleet();
        m_silent = Process::start(s_plant->hostB(), {program("tarnex-sim"), "--ip", "10.2.0.20", "--silent", "--http-port", "0"});
        ASSERT_TRUE(m_silent && m_silent->waitFor("ready"));
    }

    void startFleet()
    {
        m_fleet = Process::start(s_plant->hostA(),
                                 {program("tarnex-sim"), "--modules", "3", "--first-address", "10.1.0.10", "--mac",
                                  "00:1A:2B:00:01:00", "--inputs", "101010101010", "--http-port", "0", "--commands", "--log"},
                                 true);
        ASSERT_TRUE(m_fleet && m_fleet->waitFor("ready")) << (m_fleet ? m_fleet->output() : "");
    }

    RunResult console(std::vector<std::string> args)
    {
        args.insert(args.begin(), tarnex());
        return run(s_plant->console(), args);
    }

    static Plant* s_plant;
    std::unique_ptr<Process> m_fleet;
    std::unique_ptr<Process> m_silent;
};

Plant* CommandsTest::s_plant = nullptr;

const char* const kStatusText = "IN1 OPEN\nIN2 SHORT\nIN3 OPEN\nIN4 SHORT\nIN5 OPEN\nIN6 SHORT\nIN7 OPEN\nIN8 SHORT\n"
                                "IN9 OPEN\nIN10 SHORT\nIN11 OPEN\nIN12 SHORT\n"
                                "OUT1 OPEN\nOUT2 OPEN\nOUT3 OPEN\nOUT4 OPEN\nOUT5 OPEN\nOUT6 OPEN\n";

TEST_F(CommandsTest, StatusOverTcpAndUdpInEveryForm)
{
    for (const std::vector<std::string>& transport : {std::vector<std::string>{}, std::vector<std::string>{"--udp"}}) {
        auto args = std::vector<std::string>{"status", "10.1.0.11"};
        args.insert(args.end(), transport.begin(), transport.end());
        const RunResult text = console(args);
        EXPECT_EQ(text.exit, 0) << text.err;
        EXPECT_EQ(text.out, kStatusText);

        args.push_back("--json");
        const RunResult json = console(args);
        EXPECT_EQ(json.exit, 0) << json.err;
        EXPECT_EQ(json.out, "{\"host\":\"10.1.0.11\",\"inputs\":[\"OPEN\",\"SHORT\",\"OPEN\",\"SHORT\",\"OPEN\",\"SHORT\","
                            "\"OPEN\",\"SHORT\",\"OPEN\",\"SHORT\",\"OPEN\",\"SHORT\"],\"outputs\":[\"OPEN\",\"OPEN\",\"OPEN\","
                            "\"OPEN\",\"OPEN\",\"OPEN\"]}\n");
        args.back() = "--csv";
        const RunResult csv = console(args);
        EXPECT_EQ(csv.exit, 0) << csv.err;
        EXPECT_EQ(csv.out, "host,in1,in2,in3,in4,in5,in6,in7,in8,in9,in10,in11,in12,out1,out2,out3,out4,out5,out6\n"
                           "10.1.0.11,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,SHORT,OPEN,OPEN,OPEN,OPEN,OPEN,OPEN\n");
    }
    // The TCP status went to the module at that address and to no other.
    EXPECT_NE(m_fleet->output().find("in tcp:10.1.0.11:50000"), std::string::npos);
    EXPECT_EQ(m_fleet->output().find("in tcp:10.1.0.10:50000"), std::string::npos);
}

TEST_F(CommandsTest, SetWritesAllSixOutputsKeepingThoseNotNamed)
{
    const RunResult first = console({"set", "10.1.0.12", "2=short", "5=SHORT"});
    EXPECT_EQ(first.exit, 0) << first.err;
    EXPECT_EQ(first.out, "OUT1 OPEN\nOUT2 SHORT\nOUT3 OPEN\nOUT4 OPEN\nOUT5 SHORT\nOUT6 OPEN\n");
    // One frame with all six: 01 00 01 01 00 01 at offsets 4 to 9.
    EXPECT_NE(m_fleet->output().find("in tcp:10.1.0.12:50000 10.1.0.1:"), std::string::npos);
    EXPECT_NE(m_fleet->output().find(" F0F00003010001010001"), std::string::npos) << m_fleet->output();

    const RunResult second = console({"set", "10.1.0.12", "1=short", "--udp", "--json"});
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_EQ(second.out, "{\"host\":\"10.1.0.12\",\"outputs\":[\"SHORT\",\"SHORT\",\"OPEN\",\"OPEN\",\"SHORT\",\"OPEN\"]}\n");
    EXPECT_NE(m_fleet->output().find(" F0F00003000001010001"), std::string::npos);

    const RunResult status = console({"status", "10.1.0.12", "--csv"});
    EXPECT_NE(status.out.find(",SHORT,SHORT,OPEN,OPEN,SHORT,OPEN\n"), std::string::npos) << status.out;
    // The other modules keep their outputs.
    EXPECT_EQ(console({"status", "10.1.0.11"}).out, kStatusText);
}

TEST_F(CommandsTest, AlarmSendsTheTextInTheModulesCodePageAndRefusesWhatDoesNotFit)
{
    const RunResult ok = console({"alarm", "10.1.0.10", "Kessel heiß"});
    EXPECT_EQ(ok.exit, 0) << ok.err;
    EXPECT_EQ(ok.out, "alarm message stored: Kessel heiß\n");
    // ß is DF in Windows-1252; the rest of the 63 bytes are spaces.
    EXPECT_NE(m_fleet->output().find(" F0F000054B657373656C20686569DF2020"), std::string::npos) << m_fleet->output();

    const std::size_t frames = count(m_fleet->output(), " F0F00005");
    const RunResult tooLong = console({"alarm", "10.1.0.10", std::string(64, 'a')});
    EXPECT_EQ(tooLong.exit, 2);
    EXPECT_NE(tooLong.err.find("64 characters"), std::string::npos) << tooLong.err;
    const RunResult foreign = console({"alarm", "10.1.0.10", "温度"});
    EXPECT_EQ(foreign.exit, 2);
    EXPECT_NE(foreign.err.find("\"温\""), std::string::npos) << foreign.err;
    EXPECT_EQ(count(m_fleet->output(), " F0F00005"), frames) << "a refused text must not be sent";

    EXPECT_EQ(console({"alarm", "10.1.0.10", std::string(63, 'a')}).exit, 0);
}

struct FailureCase {
    std::vector<std::string> args;
    int exit;
    const char* message;
};

TEST_F(CommandsTest, SilentModuleBadAddressAndUsageMistakesGiveTheirExitStatusAndWords)
{
    const std::vector<FailureCase> cases = {
        {{"status", "10.2.0.20", "--timeout", "1s"}, 1, "no answer from 10.2.0.20:50000 to the status request within 1 s"},
        {{"status", "10.2.0.20", "--udp", "--timeout", "500ms"}, 1, "within 500 ms"},
        {{"set", "10.2.0.20", "1=open", "--timeout", "1s"}, 1, "no answer from 10.2.0.20:50000 to the status request"},
        {{"alarm", "10.2.0.20", "x", "--timeout", "1s"}, 1, "to the alarm message within 1 s"},
        // An address on the first card's network where no module is: nobody answers.
        {{"status", "10.1.0.99", "--timeout", "1s"}, 1, "no answer from 10.1.0.99:50000"},
        {{"status", "10.1.0.10", "--port", "50009"}, 2, "connection refused"},
        {{"status", "10.1.0.300"}, 2, "\"10.1.0.300\" is not an IPv4 address or host name"},
        {{"status", "no-such-module.invalid"}, 2, "cannot find the address of \"no-such-module.invalid\""},
        {{"set", "10.1.0.10", "7=open"}, 2, "outputs are numbered 1 to 6"},
        {{"set", "10.1.0.10", "1=open", "1=short"}, 2, "output 1 is named twice"},
        {{"status", "10.1.0.10", "--timeout", "soon"}, 2, "--timeout"},
        {{"status"}, 2, "HOST"},
        {{}, 2, "subcommand"},
    };
    for (const FailureCase& c : cases) {
        const RunResult r = console(c.args);
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        EXPECT_EQ(r.exit, c.exit) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST_F(CommandsTest, HelpListsEveryCommand)
{
    const RunResult help = console({"--help"});
    EXPECT_EQ(help.exit, 0);
    for (const char* command : {"discover", "status", "set", "alarm", "set-ip", "watch", "bridge", "Exit status"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

TEST_F(CommandsTest, WatchPrintsChangesWithTheirTimeAndAnOutageOnceEachWay)
{
    auto watch = Process::start(s_plant->console(), {tarnex(), "watch", "10.1.0.10", "10.1.0.11", "--interval", "100ms",
                                                     "--timeout", "300ms"});
    ASSERT_TRUE(watch);
    // The first answer of each module shows every point.
    ASSERT_TRUE(watch->waitFor("10.1.0.11 OUT6 OPEN")) << watch->output();
    ASSERT_TRUE(watch->waitFor("10.1.0.10 OUT6 OPEN")) << watch->output();
    EXPECT_EQ(count(watch->output(), " IN2 SHORT"), 2u);

    std::size_t mark = watch->output().size();
    ASSERT_TRUE(m_fleet->write("input 10.1.0.10 4 open"));
    ASSERT_TRUE(watch->waitFor("10.1.0.10 IN4 OPEN", 5000, mark)) << watch->output();
    const std::string changed = watch->output().substr(mark);
    // Only the point that changed, with an ISO 8601 time in UTC.
    EXPECT_EQ(count(changed, "\n"), 1u) << changed;
    EXPECT_TRUE(changed.size() > 25 && changed[4] == '-' && changed[10] == 'T' && changed[23] == 'Z') << changed;

    mark = watch->output().size();
    m_fleet->stop();
    ASSERT_TRUE(watch->waitFor("10.1.0.10 unreachable", 10000, mark)) << watch->output();
    ASSERT_TRUE(watch->waitFor("10.1.0.11 unreachable", 10000, mark)) << watch->output();
    const std::size_t down = mark;
    // The modules come back silent for a while: several more polls fail, which the module host's
    // log shows, before they answer again.
    auto silent = Process::start(s_plant->hostA(), {program("tarnex-sim"), "--modules", "3", "--first-address", "10.1.0.10",
                                                    "--http-port", "0", "--silent", "--log"});
    ASSERT_TRUE(silent && silent->waitFor("ready"));
    ASSERT_TRUE(waitUntil([&] { return count(silent->output(), "in tcp:10.1.0.10:50000") >= 3; }, 20000, WhileWaiting::Sleep)) << silent->output();
    silent->stop();

    mark = watch->output().size();
    startFleet();
    ASSERT_TRUE(watch->waitFor("10.1.0.10 reachable", 15000, mark)) << watch->output();
    ASSERT_TRUE(watch->waitFor("10.1.0.10 OUT6 OPEN", 5000, mark)) << watch->output();
    // The outage is reported once each way.
    const std::string outage = watch->output().substr(down);
    EXPECT_EQ(count(outage, "10.1.0.10 unreachable"), 1u) << outage;
    EXPECT_EQ(count(outage, "10.1.0.10 reachable"), 1u) << outage;
    EXPECT_EQ(watch->stop(SIGTERM), 0);
}

TEST_F(CommandsTest, WatchJsonLines)
{
    const RunResult r = console({"watch", "10.1.0.11", "--json", "--for", "300ms"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("\"host\":\"10.1.0.11\",\"event\":\"change\",\"point\":\"in2\",\"state\":\"SHORT\"}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count(r.out, "\n"), 18u) << r.out;
}

} // namespace
