// tarnex discover and set-ip on a console host with two cards, a fleet of modules behind each.
#include "tests/cli/plant.h"

#include <gtest/gtest.h>

using namespace clitest;

namespace {

class DiscoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        m_plant = Plant::create(&error);
        ASSERT_TRUE(m_plant) << error;
        ASSERT_TRUE(m_plant->addAddresses(m_plant->hostA(), "10.1.0.", 10, 3));
        ASSERT_TRUE(m_plant->addAddresses(m_plant->hostB(), "10.2.0.", 20, 2));
        m_fleetA = startFleet(m_plant->hostA(), "3", "10.1.0.10", "00:1A:2B:00:01:00");
        m_fleetB = startFleet(m_plant->hostB(), "2", "10.2.0.20", "00:1A:2B:00:02:00");
        ASSERT_TRUE(m_fleetA && m_fleetB);
    }

    static std::unique_ptr<Process> startFleet(const std::string& host, const char* n, const char* first, const char* mac)
    {
        auto fleet = Process::start(host, {program("tarnex-sim"), "--modules", n, "--first-address", first, "--mac", mac,
                                           "--http-port", "0", "--reboot-ms", "300"});
        if (!fleet || !fleet->waitFor("ready"))
            return nullptr;
        return fleet;
    }

    RunResult console(std::vector<std::string> args)
    {
        args.insert(args.begin(), program("tarnex"));
        return run(m_plant->console(), args);
    }

    std::unique_ptr<Plant> m_plant;
    std::unique_ptr<Process> m_fleetA, m_fleetB;
};

TEST_F(DiscoverTest, EveryModuleOnEveryCardOnceWithTheCardAndTheLocalAddress)
{
    const RunResult r = console({"discover"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const char* const rows[] = {
        "10.1.0.10        255.255.255.0    00:1A:2B:00:01:00  txc0        10.1.0.1\n",
        "10.1.0.11        255.255.255.0    00:1A:2B:00:01:01  txc0        10.1.0.1\n",
        "10.1.0.12        255.255.255.0    00:1A:2B:00:01:02  txc0        10.1.0.1\n",
        "10.2.0.20        255.255.255.0    00:1A:2B:00:02:00  txc1        10.2.0.1\n",
        "10.2.0.21        255.255.255.0    00:1A:2B:00:02:01  txc1        10.2.0.1\n",
    };
    for (const char* row : rows)
        EXPECT_EQ(count(r.out, row), 1u) << row << "\n" << r.out;
    EXPECT_EQ(count(r.out, "\n"), 6u) << r.out; // the heading and five modules

    const RunResult json = console({"discover", "--json", "--timeout", "500ms"});
    ASSERT_EQ(json.exit, 0) << json.err;
    EXPECT_NE(json.out.find("{\"ip\":\"10.2.0.21\",\"mask\":\"255.255.255.0\",\"mac\":\"00:1A:2B:00:02:01\","
                            "\"interface\":\"txc1\",\"local\":\"10.2.0.1\"}"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(count(json.out, "\"ip\":"), 5u);
    EXPECT_EQ(json.out.front(), '[');

    const RunResult csv = console({"discover", "--csv", "--interface", "txc1"});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    EXPECT_EQ(csv.out, "ip,mask,mac,interface,local\n10.2.0.20,255.255.255.0,00:1A:2B:00:02:00,txc1,10.2.0.1\n"
                       "10.2.0.21,255.255.255.0,00:1A:2B:00:02:01,txc1,10.2.0.1\n");
}

TEST_F(DiscoverTest, NoAnswerAndAnUnknownCard)
{
    const RunResult unknown = console({"discover", "--interface", "eth7"});
    EXPECT_EQ(unknown.exit, 2);
    EXPECT_NE(unknown.err.find("no network card \"eth7\""), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("txc0"), std::string::npos) << unknown.err;

    m_fleetA->stop();
    m_fleetB->stop();
    const RunResult none = console({"discover", "--timeout", "300ms"});
    EXPECT_EQ(none.exit, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no module answered"), std::string::npos) << none.err;
}

TEST_F(DiscoverTest, SetIpReachesTheModuleThroughItsCardAndItAnswersThereAfterTheRestart)
{
    // The module host stands in for the module, which takes its new address itself: the address is
    // put on the host's card so that the restarted module can be reached there.
    ASSERT_TRUE(m_plant->addAddresses(m_plant->hostB(), "10.2.0.", 50, 1));
    const RunResult set = console({"set-ip", "00:1A:2B:00:02:01", "10.2.0.50"});
    ASSERT_EQ(set.exit, 0) << set.err;
    EXPECT_EQ(set.out, "00:1A:2B:00:02:01 accepted 10.2.0.50; the module is restarting and answers there in 5 to 10 seconds\n");
    ASSERT_TRUE(waitUntil([&] { return console({"status", "10.2.0.50", "--timeout", "500ms"}).exit == 0; }, 10000, WhileWaiting::Sleep));
    const RunResult found = console({"discover", "--interface", "txc1", "--csv"});
    EXPECT_NE(found.out.find("10.2.0.50,255.255.255.0,00:1A:2B:00:02:01,txc1"), std::string::npos) << found.out;
    EXPECT_EQ(found.out.find("10.2.0.21,"), std::string::npos) << found.out;
    // The other modules keep their addresses.
    EXPECT_EQ(console({"status", "10.2.0.20"}).exit, 0);

    const RunResult missing = console({"set-ip", "00:1A:2B:00:09:09", "10.2.0.51", "--timeout", "500ms"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_NE(missing.err.find("no module with the hardware address 00:1A:2B:00:09:09"), std::string::npos) << missing.err;
    const RunResult bad = console({"set-ip", "00:1A:2B:00:02:00", "10.2.0.500"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("not an IPv4 address"), std::string::npos) << bad.err;
}

} // namespace

namespace {

// The fleet's web pages and its standard input: each module at its own address, bounded requests.
TEST(FleetTest, EachModulesWebPageAndTheControlLines)
{
    std::string error;
    auto plant = Plant::create(&error);
    ASSERT_TRUE(plant) << error;
    ASSERT_TRUE(plant->addAddresses(plant->hostA(), "10.1.0.", 10, 3));
    auto fleet = Process::start(plant->hostA(),
                                {program("tarnex-sim"), "--modules", "3", "--first-address", "10.1.0.10", "--mac",
                                 "00:1A:2B:00:01:FF", "--http-port", "80", "--commands"},
                                true);
    ASSERT_TRUE(fleet && fleet->waitFor("ready")) << (fleet ? fleet->output() : "");
    // Consecutive hardware addresses carry into the next byte.
    const std::string state = httpFromConsole(*plant, "10.1.0.11", 80, "GET /state.json HTTP/1.1\r\nHost: m\r\n\r\n");
    EXPECT_NE(state.find("HTTP/1.1 200 OK"), std::string::npos) << state;
    EXPECT_NE(state.find("\"ip\":\"10.1.0.11\",\"mask\":\"255.255.255.0\",\"gateway\":\"10.1.0.1\",\"mac\":\"00:1A:2B:00:02:00\""),
              std::string::npos)
        << state;

    const std::string body = "inputs=000000111111";
    const std::string post = httpFromConsole(*plant, "10.1.0.12", 80,
                                             "POST /inputs HTTP/1.1\r\nHost: m\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(post.find("HTTP/1.1 303"), std::string::npos) << post;
    EXPECT_NE(run(plant->console(), {program("tarnex"), "status", "10.1.0.12", "--csv"}).out.find(
                  "10.1.0.12,SHORT,SHORT,SHORT,SHORT,SHORT,SHORT,OPEN"),
              std::string::npos);
    // The module next to it keeps its inputs.
    EXPECT_NE(run(plant->console(), {program("tarnex"), "status", "10.1.0.11", "--csv"}).out.find("10.1.0.11,OPEN,OPEN,OPEN"),
              std::string::npos);
    const std::string page = httpFromConsole(*plant, "10.1.0.10", 80, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(page.find("<td id=\"mac\">00:1A:2B:00:01:FF</td>"), std::string::npos) << page;

    EXPECT_NE(httpFromConsole(*plant, "10.1.0.10", 80, "GET /nothing HTTP/1.0\r\n\r\n").find(" 404 "), std::string::npos);
    EXPECT_NE(httpFromConsole(*plant, "10.1.0.10", 80, "POST /toggle HTTP/1.0\r\nContent-Length: 7\r\n\r\ninput=0").find(" 400 "),
              std::string::npos);
    // Each module's page is the one module's page: a header block over its limit is 431, a body 413.
    EXPECT_NE(httpFromConsole(*plant, "10.1.0.10", 80, "GET / HTTP/1.0\r\nX: " + std::string(20000, 'a') + "\r\n\r\n").find(" 431 "),
              std::string::npos);
    EXPECT_NE(httpFromConsole(*plant, "10.1.0.10", 80, "POST /inputs HTTP/1.0\r\nContent-Length: 999999\r\n\r\n").find(" 413 "),
              std::string::npos);

    // Control lines name a module by address or by its number from 0.
    ASSERT_TRUE(fleet->write("toggle #2 1"));
    ASSERT_TRUE(fleet->write("input 10.1.0.10 12 short"));
    ASSERT_TRUE(fleet->write("inputs 10.1.0.99 000000000000"));
    ASSERT_TRUE(fleet->write("input 10.1.0.10 13 short"));
    ASSERT_TRUE(fleet->waitFor("error: input ADDRESS N open|short")) << fleet->output();
    EXPECT_EQ(count(fleet->output(), "ok\n"), 2u) << fleet->output();
    EXPECT_NE(fleet->output().find("error: no module 10.1.0.99"), std::string::npos);
    EXPECT_NE(run(plant->console(), {program("tarnex"), "status", "10.1.0.12", "--csv"}).out.find("10.1.0.12,OPEN,SHORT"),
              std::string::npos);
    EXPECT_NE(run(plant->console(), {program("tarnex"), "status", "10.1.0.10", "--csv"}).out.find(",SHORT,OPEN,OPEN,OPEN,OPEN,OPEN,OPEN\n"),
              std::string::npos);
}

} // namespace
