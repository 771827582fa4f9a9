#pragma once
// The test's own network. A test program makes a network namespace for itself, inside the test run's
// private one, so that fixed ports and the cards it adds are its own; and it moves a thread into
// another namespace for a while. Namespaces belong to the thread on Linux: threads and programs
// started afterwards inherit the thread's, and a socket stays in the namespace it was made in
// wherever the thread goes afterwards.
#include <string>
#include <vector>

namespace testsupport {

// Runs a command to its end (no shell) from the calling thread, so inside its network namespace;
// what it prints goes nowhere. Gives its exit code, or -1 when it could not run or did not exit.
int runCommand(const std::vector<std::string>& argv);

// Runs the commands in order until one fails. Empty when all succeeded, otherwise
// "cannot make the test network:" and the command that failed.
std::string runCommands(const std::vector<std::vector<std::string>>& commands);

// Moves the calling thread into a new network namespace with nothing in it but loopback, which is
// up. Empty on success, otherwise the reason.
std::string enterNewNetwork();

// Moves the calling thread into a namespace that "ip netns add" made, for the life of the object,
// and then back into the one it was in.
class InNetwork {
public:
    explicit InNetwork(const std::string& name);
    ~InNetwork();
    InNetwork(const InNetwork&) = delete;
    InNetwork& operator=(const InNetwork&) = delete;

    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

} // namespace testsupport
