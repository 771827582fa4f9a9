// Start-up of each program: time from launch until its main window is shown and idle, and its resident
// memory then, beside a minimal Qt window program measured in the same run. Medians of several runs.
// The programs are run as their probe builds (the program's own main() and libraries with the window
// probe beside them), since the programs users run read no variable of ours.
//
//   bench_startup [runs]      (run from the build's bin folder, or with TARNEX_BIN_DIR set)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
    double ms;
    long rssKiB;
};

bool launch(const std::string& path, Sample& out)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        if (const int devnull = open("/dev/null", O_WRONLY); devnull >= 0)
            dup2(devnull, 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARNEX_STARTUP_PROBE", "1", 1);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char buf[128] = {};
    size_t used = 0;
    while (used < sizeof buf - 1) {
        const ssize_t n = read(pipeFds[0], buf + used, sizeof buf - 1 - used);
        if (n <= 0 || std::memchr(buf, '\n', used + size_t(n))) {
            used += n > 0 ? size_t(n) : 0;
            break;
        }
        used += size_t(n);
    }
    const auto end = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long rss = -1;
    if (std::sscanf(buf, "ready rss_kib=%ld", &rss) != 1)
        return false;
    out = {std::chrono::duration<double, std::milli>(end - start).count(), rss};
    return true;
}

template <class T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string dir = std::getenv("TARNEX_BIN_DIR") ? std::getenv("TARNEX_BIN_DIR") : "";
    if (dir.empty()) {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        dir = std::string(self, n > 0 ? size_t(n) : 0);
        dir = dir.substr(0, dir.rfind('/'));
    }
    // The empty window is the reference of the goal; the one with a label shows what loading fonts alone
    // costs, which every window with text pays.
    const std::vector<std::string> programs = {"bench_minimal_window", "bench_minimal_label", "demo_probe", "iopanel_probe",
                                               "tessivo_probe"};
    double referenceMs = 0;
    std::printf("%-22s %12s %12s %10s   (median of %d runs; goal: within 1.2x the minimal window, under 40 MiB)\n",
                "program", "shown+idle", "resident", "vs minimal", runs);
    for (const std::string& name : programs) {
        std::vector<double> times;
        std::vector<long> rss;
        for (int i = 0; i < runs; ++i) {
            Sample s{};
            if (!launch(dir + "/" + name, s))
                break;
            times.push_back(s.ms);
            rss.push_back(s.rssKiB);
        }
        if (times.empty()) {
            std::printf("%-22s %12s\n", name.c_str(), "not built");
            continue;
        }
        const double ms = median(times);
        if (name == programs.front())
            referenceMs = ms;
        std::printf("%-22s %9.1f ms %8.1f MiB %9.2fx\n", name.c_str(), ms, median(rss) / 1024.0,
                    referenceMs > 0 ? ms / referenceMs : 0.0);
    }
    return 0;
}
