// A plant on one machine: 500 virtual modules (one tarnex-sim) behind one card of a console host,
// one tarnex bridge polling each every 200 ms (2,500 round trips a second) into a local mosquitto.
// Prints the time discovery takes to hear all 500, the share of polls on time, the time from an
// input change at a module to an MQTT subscriber (50th and 99th percentile), and the bridge's CPU
// and memory, beside bench_sim_roundtrip's plain round-trip rate in the same run.
//
// Everything runs in network namespaces this program makes inside a private one of its own (it
// re-runs itself under unshare); it needs root, iproute2 and mosquitto, and ends by itself.
//
// Usage: bench_fleet [MODULES, default 500] [SECONDS of polling, default 10]
#include "platform/net/netcards.h"
#include "protocol/discovery.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <sched.h>
#include <set>
#include <csignal>
#include <sys/socket.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

std::string g_bin; // the folder of the built programs

int runQuiet(const std::vector<std::string>& argv, const std::string& out = "/dev/null", int in = -1, pid_t* started = nullptr)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    if (started) {
        *started = pid;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool waitForText(const std::string& path, const std::string& text, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (readFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void stopChild(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string moduleAddress(int i)
{
    // 10.1.1.0 on: the console host is 10.1.0.1/16.
    const int n = 256 + i;
    return "10.1." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

bool enterNamespace(const std::string& name)
{
    const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

struct CpuSample {
    double seconds = 0; // user + system
    long rssKiB = 0;
    long peakKiB = 0;
};

CpuSample sample(pid_t pid)
{
    CpuSample s;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14)
                utime = std::stoul(f);
            if (i == 15)
                stime = std::stoul(f);
        }
        s.seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            s.rssKiB = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0)
            s.peakKiB = std::atol(line.c_str() + 6);
    }
    return s;
}

// The last "stats" line of the bridge: polls and polls on time so far.
bool bridgeStats(const std::string& log, unsigned long long& polls, unsigned long long& onTime, unsigned long long& prompt)
{
    const auto at = log.rfind("stats modules=");
    if (at == std::string::npos)
        return false;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const auto field = [&](const char* name) {
        const auto p = line.find(name);
        return p == std::string::npos ? 0ULL : std::stoull(line.substr(p + std::strlen(name)));
    };
    polls = field("polls=");
    onTime = field("on_time=");
    prompt = field("prompt=");
    return true;
}

struct Subscriber {
    std::mutex mutex;
    // topic -> (payload, arrival) of the last message
    std::map<std::string, std::pair<std::string, Clock::time_point>> last;
    // topic -> (awaited payload, time of the change at the module)
    std::map<std::string, std::pair<std::string, Clock::time_point>> awaited;
    std::vector<double> latencies; // ms
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

int bench(int modules, int seconds)
{
    const std::string dir = "/tmp/tarnex-bench-fleet-" + std::to_string(getpid());
    runQuiet({"mkdir", "-p", dir});
    runQuiet({"ip", "link", "set", "lo", "up"});
    runQuiet({"mkdir", "-p", "/run/netns"});
    runQuiet({"mount", "-t", "tmpfs", "tmpfs", "/run/netns"});
    const std::string con = "txbench-con", mod = "txbench-mod";
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"ip", "netns", "add", con},
             {"ip", "netns", "add", mod},
             {"ip", "-n", con, "link", "set", "lo", "up"},
             {"ip", "-n", mod, "link", "set", "lo", "up"},
             {"ip", "-n", con, "link", "add", "txc0", "type", "veth", "peer", "name", "txm0", "netns", mod},
             {"ip", "-n", con, "addr", "add", "10.1.0.1/16", "dev", "txc0"},
             {"ip", "-n", con, "link", "set", "txc0", "up"},
             {"ip", "-n", mod, "link", "set", "txm0", "up"},
             {"ip", "-n", con, "route", "add", "default", "via", "10.1.0.254"},
         }) {
        if (runQuiet(step) != 0) {
            std::string line;
            for (const auto& word : step)
                line += " " + word;
            std::fprintf(stderr, "bench_fleet: cannot make the network:%s\n", line.c_str());
            return 1;
        }
    }
    {
        std::ofstream batch(dir + "/addresses");
        for (int i = 0; i < modules; ++i)
            batch << "addr add " << moduleAddress(i) << "/16 dev txm0\n";
        std::ofstream list(dir + "/modules");
        for (int i = 0; i < modules; ++i)
            list << moduleAddress(i) << "\n";
        std::ofstream conf(dir + "/mosquitto.conf");
        conf << "listener 1883 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\nmax_queued_messages 100000\n";
    }
    if (runQuiet({"ip", "-n", mod, "-batch", dir + "/addresses"}) != 0) {
        std::fprintf(stderr, "bench_fleet: cannot put the modules' addresses on their card\n");
        return 1;
    }

    // The plant, with a pipe to change inputs.
    int control[2];
    if (pipe2(control, O_CLOEXEC) != 0)
        return 1;
    pid_t fleet = -1, broker = -1, bridge = -1;
    runQuiet({"ip", "netns", "exec", mod, g_bin + "/tarnex-sim", "--modules", std::to_string(modules), "--first-address",
              moduleAddress(0), "--mask", "255.255.0.0", "--mac", "02:00:00:00:00:00", "--http-port", "0", "--commands"},
             dir + "/fleet.log", control[0], &fleet);
    close(control[0]);
    runQuiet({"ip", "netns", "exec", con, "mosquitto", "-c", dir + "/mosquitto.conf"}, dir + "/broker.log", -1, &broker);
    if (!waitForText(dir + "/fleet.log", "ready", 10000) || !waitForText(dir + "/broker.log", " running", 10000)) {
        std::fprintf(stderr, "bench_fleet: the fleet or the broker did not start\n%s%s", readFile(dir + "/fleet.log").c_str(),
                     readFile(dir + "/broker.log").c_str());
        stopChild(fleet);
        stopChild(broker);
        return 1;
    }
    if (!enterNamespace(con)) {
        std::fprintf(stderr, "bench_fleet: cannot enter the console host\n");
        return 1;
    }

    std::printf("bench_fleet: %d modules on one card, one tarnex-sim; bridge polling each every 200 ms\n", modules);

    // 1. Discovery, with the console's own every-card broadcast: time until every module has answered.
    {
        auto created = net::Socket::create(net::SocketType::Datagram);
        net::Socket socket = std::move(created.value);
        [[maybe_unused]] auto s1 = socket.setOption(net::SocketOption::Broadcast, 1);
        const int buffer = 4 << 20;
        [[maybe_unused]] auto s2 = socket.setRawOption(SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        // Any local port: the modules answer to the sender's, and 50000 stays free for tarnex discover.
        [[maybe_unused]] auto s3 = socket.bind({net::Ipv4Address::any(), 0});
        [[maybe_unused]] auto s4 = socket.setBlocking(false);
        const auto probe = tarnex::buildDiscoveryProbe();
        const auto start = Clock::now();
        const auto sent = net::broadcastOnEveryCard(socket, probe.data(), probe.size(), tarnex::kDiscoveryPort);
        std::set<tarnex::HardwareAddress> seen;
        Clock::time_point lastAt = start;
        while (sent && static_cast<int>(seen.size()) < modules && Clock::now() - start < std::chrono::seconds(2)) {
            std::uint8_t reply[1500];
            const auto got = socket.recvFrom(reply, sizeof reply, nullptr);
            if (!got) {
                pollfd p{socket.handle(), POLLIN, 0};
                poll(&p, 1, 20);
                continue;
            }
            if (tarnex::isDiscoveryMessage(std::span<const std::uint8_t>(reply, got.value), tarnex::DiscoveryOp::Reply) &&
                seen.insert(tarnex::replyHardwareAddress(std::span<const std::uint8_t>(reply, got.value))).second)
                lastAt = Clock::now();
        }
        const double ms = std::chrono::duration<double, std::milli>(lastAt - start).count();
        std::printf("discovery: %zu of %d modules answered, the last after %.1f ms   (goal: all within 2000 ms: %s)\n",
                    seen.size(), modules, ms, static_cast<int>(seen.size()) == modules && ms <= 2000 ? "met" : "NOT MET");
        // The same through the program, as a user runs it.
        const int rc = runQuiet({g_bin + "/tarnex", "discover", "--csv", "--timeout", "2s"}, dir + "/discover.csv");
        const std::string csv = readFile(dir + "/discover.csv");
        std::printf("tarnex discover --timeout 2s: exit %d, %ld modules listed\n", rc,
                    static_cast<long>(std::count(csv.begin(), csv.end(), '\n')) - 1);
    }

    // 2. The bridge, and a subscriber that notes when each input's message arrives.
    runQuiet({g_bin + "/tarnex", "bridge", "--broker", "mqtt://127.0.0.1:1883", "--interval", "200ms", "--modules-file",
              dir + "/modules", "--stats-every", "1s"},
             dir + "/bridge.log", -1, &bridge);
    Subscriber subscriber;
    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new("bench-subscriber", true, &subscriber);
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
        auto* s = static_cast<Subscriber*>(self);
        const auto now = Clock::now();
        std::lock_guard lock(s->mutex);
        std::string payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
        if (const auto it = s->awaited.find(m->topic); it != s->awaited.end() && it->second.first == payload) {
            s->latencies.push_back(std::chrono::duration<double, std::milli>(now - it->second.second).count());
            s->awaited.erase(it);
        }
        s->last[m->topic] = {std::move(payload), now};
    });
    if (mosquitto_connect(mosq, "127.0.0.1", 1883, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "bench_fleet: the subscriber cannot reach the broker\n");
        return 1;
    }
    mosquitto_subscribe(mosq, nullptr, "tarnex/+/in/1", 0);
    mosquitto_subscribe(mosq, nullptr, "tarnex/+/availability", 0);
    mosquitto_loop_start(mosq);

    // Warm-up: every module learnt, connected and published.
    const auto warmStart = Clock::now();
    std::size_t online = 0;
    while (Clock::now() - warmStart < std::chrono::seconds(20)) {
        online = 0;
        {
            std::lock_guard lock(subscriber.mutex);
            for (const auto& [topic, value] : subscriber.last)
                online += topic.find("/in/1") != std::string::npos;
        }
        if (static_cast<int>(online) >= modules)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double warmSeconds = std::chrono::duration<double>(Clock::now() - warmStart).count();
    if (static_cast<int>(online) < modules) {
        const std::string log = readFile(dir + "/bridge.log");
        std::printf("bridge: only %zu of %d modules published after %.1f s; its log ends:\n%s\n", online, modules, warmSeconds,
                    log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
    } else {
        std::printf("bridge: every module published after %.1f s\n", warmSeconds);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // one stats line inside the window
    unsigned long long polls0 = 0, onTime0 = 0, prompt0 = 0;
    bridgeStats(readFile(dir + "/bridge.log"), polls0, onTime0, prompt0);
    const CpuSample cpu0 = sample(bridge);
    const auto windowStart = Clock::now();

    // 3. Input changes: input 1 of a module not already waiting is toggled every 20 ms; the
    // subscriber notes when each change arrives.
    std::mt19937 random(7);
    std::vector<bool> shorted(static_cast<std::size_t>(modules), false);
    std::size_t changes = 0;
    char macTopic[64];
    while (Clock::now() - windowStart < std::chrono::seconds(seconds)) {
        const int i = static_cast<int>(random() % static_cast<unsigned>(modules));
        std::snprintf(macTopic, sizeof macTopic, "tarnex/0200000%05x/in/1", i);
        {
            std::lock_guard lock(subscriber.mutex);
            if (subscriber.awaited.count(macTopic))
                continue;
            shorted[static_cast<std::size_t>(i)] = !shorted[static_cast<std::size_t>(i)];
            subscriber.awaited[macTopic] = {shorted[static_cast<std::size_t>(i)] ? "SHORT" : "OPEN", Clock::now()};
        }
        const std::string line = "input #" + std::to_string(i) + " 1 " + (shorted[static_cast<std::size_t>(i)] ? "short" : "open") + "\n";
        if (write(control[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            break;
        ++changes;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double window = std::chrono::duration<double>(Clock::now() - windowStart).count();
    const CpuSample cpu1 = sample(bridge);
    // The last changes' messages, and one more stats line.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    std::vector<double> latencies;
    std::size_t lost = 0;
    {
        std::lock_guard lock(subscriber.mutex);
        latencies = subscriber.latencies;
        lost = subscriber.awaited.size();
    }
    unsigned long long polls1 = 0, onTime1 = 0, prompt1 = 0;
    bridgeStats(readFile(dir + "/bridge.log"), polls1, onTime1, prompt1);

    const double polls = static_cast<double>(polls1 - polls0);
    const double onTimeShare = polls > 0 ? 100.0 * static_cast<double>(onTime1 - onTime0) / polls : 0;
    const double promptShare = polls > 0 ? 100.0 * static_cast<double>(prompt1 - prompt0) / polls : 0;
    const double cpuShare = 100.0 * (cpu1.seconds - cpu0.seconds) / window;
    const double p50 = percentile(latencies, 0.50), p99 = percentile(latencies, 0.99);
    std::printf("polls: %.0f in about %.1f s (%.0f/s), %.2f %% on time (answered before the next was due)   (goal >= 99 %%: %s)\n",
                polls, window + 1.1, polls / (window + 1.1), onTimeShare, onTimeShare >= 99 ? "met" : "NOT MET");
    std::printf("       %.2f %% also sent within 20 ms of their time\n", promptShare);
    std::printf("input change to subscriber: %zu changes, %zu not seen, p50 %.1f ms, p99 %.1f ms   (goal p99 <= 300 ms: %s)\n",
                changes, lost, p50, p99, p99 <= 300 && lost == 0 ? "met" : "NOT MET");
    std::printf("bridge: %.1f %% of one core, %.1f MiB resident (peak %.1f MiB)   (goal < 25 %% and < 64 MiB: %s)\n", cpuShare,
                static_cast<double>(cpu1.rssKiB) / 1024.0, static_cast<double>(cpu1.peakKiB) / 1024.0,
                cpuShare < 25 && cpu1.peakKiB < 64 * 1024 ? "met" : "NOT MET");

    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
    stopChild(bridge);
    close(control[1]);
    stopChild(fleet);
    stopChild(broker);

    // 4. The plain round trip of one client against one module, for scale.
    std::printf("reference, bench_sim_roundtrip 2:\n");
    std::fflush(stdout);
    runQuiet({g_bin + "/bench_sim_roundtrip", "2"}, dir + "/roundtrip.log");
    std::printf("%s", readFile(dir + "/roundtrip.log").c_str());
    runQuiet({"rm", "-rf", dir});
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int modules = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (modules < 1 || modules > 60000 || seconds < 1 || seconds > 300) {
        std::fprintf(stderr, "usage: %s [MODULES 1..60000, default 500] [SECONDS 1..300, default 10]\n", argv[0]);
        return 2;
    }
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string exe(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    g_bin = exe.substr(0, exe.rfind('/'));
    if (!std::getenv("TARNEX_BENCH_PRIVATE")) {
        // Everything that follows sends only inside a network namespace of its own.
        setenv("TARNEX_BENCH_PRIVATE", "1", 1);
        std::vector<std::string> again = {"unshare", "--net", "--mount", "--propagation", "private", exe,
                                          std::to_string(modules), std::to_string(seconds)};
        std::vector<char*> args;
        for (auto& a : again)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp("unshare", args.data());
        std::perror("bench_fleet: unshare");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return bench(modules, seconds);
}
