// tarnex bridge between a fleet of modules and a real mosquitto broker on the console host: inputs
// reach subscribers, commands reach the modules' frames, and the bridge lives through a broker
// restart, a module restart and its own end.
#include "tests/cli/plant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace clitest;

namespace {

// Each test starts with a plant, three module addresses on host A, a free console port for the
// broker and a scratch directory. It then starts a fleet of three simulated modules and a broker.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        m_plant = Plant::create(&error);
        ASSERT_TRUE(m_plant) << error;
        ASSERT_TRUE(m_plant->addAddresses(m_plant->hostA(), "10.1.0.", 10, 3));
        m_port = std::to_string(m_plant->freeConsolePort());
        // "0" means no free port was found.
        ASSERT_NE(m_port, "0");
        // The process id in the directory name keeps concurrent runs from sharing files.
        m_dir = "/tmp/tarnex-bridgetest-" + std::to_string(getpid());
        std::filesystem::create_directories(m_dir);
        writeBrokerConfig(true);
        startFleet();
        startBroker();
    }

    void TearDown() override
    {
        // Bridges and the subscriber go before the broker and the fleet they talk to.
        m_bridges.clear();
        m_subscriber.reset();
        m_broker.reset();
        m_fleet.reset();
        std::filesystem::remove_all(m_dir);
    }

    // The broker listens on loopback only. With persistence off, a restarted broker knows no
    // retained message until a client publishes it again.
    void writeBrokerConfig(bool anonymous)
    {
        std::ofstream config(m_dir + "/mosquitto.conf");
        config << "listener " << m_port << " 127.0.0.1\n"
               << "persistence false\n"
               << "log_dest stderr\n"
               << "allow_anonymous " << (anonymous ? "true" : "false") << "\n";
        // The password file is named only when anonymous clients are refused.
        if (!anonymous)
            config << "password_file " << m_dir << "/passwords\n";
    }

    void startFleet()
    {
        m_fleet = Process::start(m_plant->hostA(),
                                 {program("tarnex-sim"), "--modules", "3", "--first-address", "10.1.0.10", "--mac",
                                  "00:1A:2B:00:01:00", "--http-port", "0", "--commands", "--log"},
                                 true);
        // The fleet prints "ready" once its modules are up. On failure the assertion shows its
        // output.
        ASSERT_TRUE(m_fleet && m_fleet->waitFor("ready")) << (m_fleet ? m_fleet->output() : "");
    }

    void startBroker()
    {
        m_broker = Process::start(m_plant->console(), {"mosquitto", "-c", m_dir + "/mosquitto.conf"});
        ASSERT_TRUE(m_broker);
        // The broker says so once its listener is open.
        ASSERT_TRUE(m_broker->waitFor(" running", 10000)) << m_broker->output();
    }

    std::unique_ptr<Process> subscribe(std::vector<std::string> extra = {})
    {
        // -v prints "topic payload" on one line, which is the form every waitFor string in these
        // tests matches.
        std::vector<std::string> argv = {"mosquitto_sub", "-v", "-p", m_port, "-t", "tarnex/#", "-t", "homeassistant/#"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto sub = Process::start(m_plant->console(), argv);
        return sub;
    }

    Process& startBridge(std::vector<std::string> extra = {}, std::vector<std::string> env = {})
    {
        // Short --interval and --timeout values let changes and lost modules show up within the
        // tests' waits.
        std::vector<std::string> argv = {program("tarnex"), "bridge", "--broker", "mqtt://127.0.0.1:" + m_port,
                                         "--interval", "100ms", "--timeout", "300ms"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The three default modules are added only when no extra argument starts with 10.1.0. The
        // second is given as MAC@address.
        if (std::find_if(extra.begin(), extra.end(), [](const std::string& a) { return a.rfind("10.1.0.", 0) != std::string::npos; }) ==
            extra.end()) {
            argv.push_back("10.1.0.10");
            argv.push_back("00:1A:2B:00:01:01@10.1.0.11");
            argv.push_back("10.1.0.12");
        }
        // The bridge is kept in m_bridges, so TearDown stops every bridge a test started.
        m_bridges.push_back(Process::start(m_plant->console(), argv, false, env));
        return *m_bridges.back();
    }

    int publish(const std::string& topic, const std::string& payload)
    {
        // Publishes at QoS 1 and returns the exit code of mosquitto_pub.
        return run(m_plant->console(), {"mosquitto_pub", "-p", m_port, "-q", "1", "-t", topic, "-m", payload}).exit;
    }

    std::unique_ptr<Plant> m_plant;
    std::string m_port, m_dir;
    std::unique_ptr<Process> m_fleet, m_broker, m_subscriber;
    std::vector<std::unique_ptr<Process>> m_bridges;
};

TEST_F(BridgeTest, InputsReachTheBrokerAndCommandsReachTheModules)
{
    m_subscriber = subscribe();
    Process& bridge = startBridge();
    // The third module's state proves the bridge polled every module. The input 12 line proves
    // each point gets its own topic.
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000102/state {")) << m_subscriber->output() << bridge.output();
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000100/in/12 OPEN")) << m_subscriber->output();
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/001a2b000101/availability online"));
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/bridge/tarnex-bridge/availability online"));
    // Every input of a fresh module starts OPEN.
    EXPECT_NE(m_subscriber->output().find("tarnex/001a2b000102/state {\"mac\":\"00:1A:2B:00:01:02\",\"ip\":\"10.1.0.12\","
                                          "\"inputs\":[\"OPEN\",\"OPEN\",\"OPEN\""),
              std::string::npos);

    // An input changes at the module.
    std::size_t mark = m_subscriber->output().size();
    // Commands written to the fleet's standard input change a point at a module.
    ASSERT_TRUE(m_fleet->write("input 10.1.0.11 3 short"));
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000101/in/3 SHORT", 5000, mark)) << m_subscriber->output();
    EXPECT_TRUE(m_subscriber->waitFor("\"inputs\":[\"OPEN\",\"OPEN\",\"SHORT\"", 5000, mark));
    // Only the point that changed is published again, with the state.
    EXPECT_EQ(m_subscriber->output().find("tarnex/001a2b000101/in/2 ", mark), std::string::npos);

    // An output set through the broker goes to the module in one frame of all six outputs, is
    // acknowledged on the result topic and comes back as the output's state.
    mark = m_subscriber->output().size();
    // The fleet-log mark limits the frame search to traffic after the publish.
    const std::size_t logMark = m_fleet->output().size();
    ASSERT_EQ(publish("tarnex/001a2b000102/out/4/set", "SHORT"), 0);
    // The frame is matched as the fleet's log prints it.
    ASSERT_TRUE(m_fleet->waitFor(" F0F00003010101000101", 5000, logMark)) << m_fleet->output().substr(logMark);
    // The frame arrived over TCP at the module at 10.1.0.12.
    EXPECT_NE(m_fleet->output().find("in tcp:10.1.0.12:50000", logMark), std::string::npos);
    // The result echoes the command topic and payload with ok true, and the output state follows
    // it.
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000102/result {\"command\":\"tarnex/001a2b000102/out/4/set\","
                                      "\"payload\":\"SHORT\",\"ok\":true",
                                      5000, mark))
        << m_subscriber->output().substr(mark);
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/001a2b000102/out/4 SHORT", 5000, mark));

    // The alarm text, and commands that are refused with the reason.
    mark = m_subscriber->output().size();
    // The alarm text holds a non-ASCII letter; it must reach the module's frame and come back
    // unchanged in the result.
    ASSERT_EQ(publish("tarnex/001a2b000100/alarm/set", "Pumpe 2 Störung"), 0);
    EXPECT_TRUE(m_fleet->waitFor(" F0F0000550756D70652032205374F672756E6720", 5000, logMark)) << m_fleet->output().substr(logMark);
    EXPECT_TRUE(m_subscriber->waitFor("\"payload\":\"Pumpe 2 Störung\",\"ok\":true", 5000, mark));
    ASSERT_EQ(publish("tarnex/001a2b000100/out/7/set", "OPEN"), 0);
    // Output 7 is out of range, so the bridge refuses with the reason and sends nothing.
    EXPECT_TRUE(m_subscriber->waitFor("\"ok\":false,\"error\":\"outputs are numbered 1 to 6\"", 5000, mark));
    ASSERT_EQ(publish("tarnex/001a2b000100/out/1/set", "closed"), 0);
    EXPECT_TRUE(m_subscriber->waitFor("\"ok\":false,\"error\":\"the payload is OPEN or SHORT\"", 5000, mark));
    // A 64-character alarm text is refused, and the error names the length.
    ASSERT_EQ(publish("tarnex/001a2b000100/alarm/set", std::string(64, 'x')), 0);
    EXPECT_TRUE(m_subscriber->waitFor("64 characters", 5000, mark)) << m_subscriber->output().substr(mark);
}

// A broker restart must not end the bridge, and it must publish again what changed while the
// broker was away.
TEST_F(BridgeTest, LivesThroughABrokerRestart)
{
    Process& bridge = startBridge();
    m_subscriber = subscribe();
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000100/state")) << bridge.output();
    // The live subscriber is dropped before the broker stops.
    m_subscriber.reset();
    // With persistence off, everything the old broker held is lost.
    m_broker->stop();
    // The bridge reports the loss.
    ASSERT_TRUE(bridge.waitFor("lost the broker")) << bridge.output();
    // While the broker is away an input changes; its state must reach the broker once it is back.
    ASSERT_TRUE(m_fleet->write("input 10.1.0.10 7 short"));
    startBroker();
    // Retained topics: a subscriber that comes after the reconnection gets the current state.
    ASSERT_TRUE(waitUntil(
        [&] {
            // A fresh subscriber with -C 1 takes one message and with -W 1 gives up after a
            // second, so each try ends quickly. Only a message published after the broker came
            // back can answer.
            const RunResult r = run(m_plant->console(), {"mosquitto_sub", "-p", m_port, "-t", "tarnex/001a2b000100/in/7",
                                                         "-C", "1", "-W", "1"});
            // The retained state must be exactly SHORT, the value set while the broker was down.
            return r.out == "SHORT\n";
        },
        30000, WhileWaiting::Sleep))
        << bridge.output();
    // Live updates must also flow after the reconnection.
    m_subscriber = subscribe();
    ASSERT_TRUE(m_fleet->write("input 10.1.0.10 7 open"));
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/001a2b000100/in/7 OPEN")) << m_subscriber->output();
}

// A stopped fleet must turn its modules offline, and a restarted one must bring them back online.
TEST_F(BridgeTest, LivesThroughAModuleRestart)
{
    Process& bridge = startBridge();
    m_subscriber = subscribe();
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000101/availability online")) << bridge.output();
    std::size_t mark = m_subscriber->output().size();
    // Stopping the fleet makes the modules stop answering.
    m_fleet->stop();
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000101/availability offline", 10000, mark)) << bridge.output();
    mark = m_subscriber->output().size();
    // Modules come back at the same addresses and MACs, so the bridge finds them again.
    startFleet();
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000101/availability online", 20000, mark)) << bridge.output();
    ASSERT_TRUE(m_fleet->write("input 10.1.0.11 12 short"));
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/001a2b000101/in/12 SHORT", 5000, mark)) << m_subscriber->output();
    // After the mark the module only came back online. No second offline appears.
    EXPECT_EQ(count(m_subscriber->output().substr(mark), "tarnex/001a2b000101/availability offline"), 0u);
}

// SIGTERM makes the bridge publish offline for itself and its modules and exit 0. After SIGKILL
// the broker publishes the bridge's offline will.
TEST_F(BridgeTest, SigtermPublishesOfflineAndAKilledBridgeLeavesItsLastWill)
{
    Process& bridge = startBridge();
    m_subscriber = subscribe();
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000102/state")) << bridge.output();
    std::size_t mark = m_subscriber->output().size();
    EXPECT_EQ(bridge.stop(SIGTERM), 0);
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/bridge/tarnex-bridge/availability offline", 5000, mark));
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/001a2b000102/availability offline", 5000, mark));

    // --id names the bridge's own availability topic, tarnex/bridge/second.
    Process& second = startBridge({"--id", "second"});
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/bridge/second/availability online", 10000, mark)) << second.output();
    mark = m_subscriber->output().size();
    // Killed with SIGKILL, the bridge publishes nothing itself.
    second.stop(SIGKILL);
    // The broker speaks for a bridge that cannot.
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/bridge/second/availability offline", 10000, mark));
}

// With --ha-discovery the bridge publishes one retained config per point: a binary sensor per
// input and a switch per output.
TEST_F(BridgeTest, HomeAutomationDiscoveryMessages)
{
    m_subscriber = subscribe();
    Process& bridge = startBridge({"--ha-discovery"});
    ASSERT_TRUE(m_subscriber->waitFor("homeassistant/switch/tarnex_001a2b000102_out6/config")) << bridge.output();
    const std::string out = m_subscriber->output();
    // Twelve inputs and six outputs per module.
    EXPECT_EQ(count(out, "homeassistant/binary_sensor/tarnex_001a2b000101_in"), 12u);
    EXPECT_EQ(count(out, "homeassistant/switch/tarnex_001a2b000101_out"), 6u);
    // A shorted input reads as on, since payload_on is SHORT.
    EXPECT_NE(out.find("homeassistant/binary_sensor/tarnex_001a2b000101_in3/config {\"name\":\"Input 3\",\"unique_id\":"
                       "\"tarnex_001a2b000101_in3\",\"state_topic\":\"tarnex/001a2b000101/in/3\",\"payload_on\":\"SHORT\","
                       "\"payload_off\":\"OPEN\""),
              std::string::npos);
    EXPECT_NE(out.find("\"command_topic\":\"tarnex/001a2b000101/out/2/set\",\"payload_on\":\"SHORT\",\"payload_off\":\"OPEN\","
                       "\"state_on\":\"SHORT\",\"state_off\":\"OPEN\""),
              std::string::npos);
    // A point counts as available only while both its module and the bridge are online.
    EXPECT_NE(out.find("\"availability\":[{\"topic\":\"tarnex/001a2b000101/availability\"},{\"topic\":"
                       "\"tarnex/bridge/tarnex-bridge/availability\"}]"),
              std::string::npos);
}

// Two shards split the modules between them, and each shard has its own availability topic.
TEST_F(BridgeTest, ShardsShareTheFleetByHardwareAddress)
{
    m_subscriber = subscribe();
    // K/N is this bridge's share: shard 1 of 2.
    Process& first = startBridge({"--shard", "1/2"});
    Process& second = startBridge({"--shard", "2/2"});
    for (const char* mac : {"001a2b000100", "001a2b000101", "001a2b000102"})
        ASSERT_TRUE(m_subscriber->waitFor(std::string("tarnex/") + mac + "/state")) << first.output() << second.output();
    // A sharded bridge without --id is named with the suffix -K-of-N.
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/bridge/tarnex-bridge-1-of-2/availability online"));
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/bridge/tarnex-bridge-2-of-2/availability online"));
    // 00:1A:2B:00:01:01 is odd: the second shard's. When that bridge ends, only its module goes offline.
    const std::size_t mark = m_subscriber->output().size();
    EXPECT_EQ(second.stop(SIGTERM), 0);
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000101/availability offline", 5000, mark));
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/bridge/tarnex-bridge-2-of-2/availability offline", 5000, mark));
    // The first shard's modules stay online.
    EXPECT_EQ(m_subscriber->output().find("tarnex/001a2b000100/availability offline", mark), std::string::npos);
    EXPECT_EQ(m_subscriber->output().find("tarnex/001a2b000102/availability offline", mark), std::string::npos);
    // The first shard still serves 10.1.0.12.
    ASSERT_TRUE(m_fleet->write("input 10.1.0.12 1 short"));
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/001a2b000102/in/1 SHORT", 5000, mark));
}

// The broker now requires a login. The bridge takes the user on the command line and the password
// from a file or from the environment.
TEST_F(BridgeTest, UserAndPasswordFromAFileOrTheEnvironment)
{
    m_broker->stop();
    // -c creates the password file and -b takes the password from the command line.
    ASSERT_EQ(run("", {"mosquitto_passwd", "-b", "-c", m_dir + "/passwords", "plant", "s3cret-word"}).exit, 0);
    // The broker reads it after giving up root for its own user.
    std::filesystem::permissions(m_dir + "/passwords", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                          std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // The config is rewritten to refuse anonymous clients before the broker restarts.
    writeBrokerConfig(false);
    startBroker();
    {
        std::ofstream file(m_dir + "/bridge.pw");
        file << "s3cret-word\n";
    }
    // The subscriber needs the same login to watch.
    m_subscriber = subscribe({"-u", "plant", "-P", "s3cret-word"});
    Process& good = startBridge({"--username", "plant", "--password-file", m_dir + "/bridge.pw"});
    ASSERT_TRUE(m_subscriber->waitFor("tarnex/001a2b000100/state")) << good.output() << m_subscriber->output();
    // The password is nowhere on the command line.
    good.stop(SIGTERM);

    // Both user and password come from the environment.
    Process& env = startBridge({"--id", "env"}, {"TARNEX_MQTT_USERNAME=plant", "TARNEX_MQTT_PASSWORD=s3cret-word"});
    EXPECT_TRUE(m_subscriber->waitFor("tarnex/bridge/env/availability online")) << env.output();

    // A wrong password is refused by the broker, and the bridge reports the refusal.
    Process& wrong = startBridge({"--id", "wrong", "--username", "plant"}, {"TARNEX_MQTT_PASSWORD=guess"});
    EXPECT_TRUE(wrong.waitFor("the broker refused the connection")) << wrong.output();
    // A refused bridge never announces itself online.
    EXPECT_EQ(m_subscriber->output().find("tarnex/bridge/wrong/availability online"), std::string::npos);
}

// Each bad command line must exit with status 2 and name the problem on standard error.
TEST_F(BridgeTest, MistakesOnTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"bridge", "--broker", "tcp://127.0.0.1", "10.1.0.10"}, "mqtt://HOST[:PORT]"},
        {{"bridge", "--broker", "mqtt://u:p@127.0.0.1", "10.1.0.10"}, "no credentials in the broker address"},
        {{"bridge", "--broker", "mqtt://127.0.0.1", "--shard", "3/2", "10.1.0.10"}, "--shard takes K/N"},
        {{"bridge", "--broker", "mqtt://127.0.0.1"}, "at least one MODULE"},
        {{"bridge", "--broker", "mqtt://127.0.0.1", "zz@10.1.0.10"}, "not a hardware address"},
        {{"bridge", "--broker", "mqtt://127.0.0.1", "--password-file", "/nonexistent", "--username", "u", "10.1.0.10"},
         "cannot read the password file"},
    };
    // The program path is put in front of each case's arguments.
    for (const Case& c : cases) {
        auto args = c.args;
        args.insert(args.begin(), program("tarnex"));
        const RunResult r = run(m_plant->console(), args);
        // The message is printed with a failure, so a failing case can be told apart.
        EXPECT_EQ(r.exit, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace
