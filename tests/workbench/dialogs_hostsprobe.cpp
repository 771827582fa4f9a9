// Looks names up with DescribeHost against a fixture hosts file, without touching the system's:
// in a private mount and host-name namespace the fixture's files are bound over /etc/hosts,
// /etc/nsswitch.conf (files only, so no name server is asked) and /etc/host.conf, and the host name
// is set, so that the empty name has a known answer.
//
// Usage: dialogs_hostsprobe FIXTURE_DIR HOSTNAME NAME...
// Prints each description followed by a form feed. Exit status 77 when the namespaces cannot be made.
#include "workbench/resolverdlg.h"

#include <QString>
#include <cstdio>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FIXTURE_DIR HOSTNAME NAME...\n", argv[0]);
        return 2;
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) {
        std::perror("unshare");
        return 77;
    }
    // Mounts made here must never reach the parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::perror("mount private");
        return 77;
    }
    const std::string dir = argv[1];
    for (const char* file : {"hosts", "nsswitch.conf", "host.conf"}) {
        const std::string source = dir + "/" + file;
        const std::string target = std::string("/etc/") + file;
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            std::perror(target.c_str());
            return 77;
        }
    }
    const std::string host = argv[2];
    if (::sethostname(host.c_str(), host.size()) != 0) {
        std::perror("sethostname");
        return 77;
    }
    for (int i = 3; i < argc; ++i) {
        const QByteArray description = DescribeHost(QString::fromUtf8(argv[i])).toUtf8();
        std::fwrite(description.constData(), 1, static_cast<std::size_t>(description.size()), stdout);
        std::fputc('\f', stdout);
    }
    return 0;
}
