#pragma once
#include <string>

namespace testsupport {

// Empty when this process runs in a network namespace that the test run made for itself
// (not the host's, and no interface but loopback and the "tx" veth links the tests create);
// otherwise the reason why sending anything would be unsafe here.
std::string networkGuardProblem();

// Stops the process with a clear message unless networkGuardProblem() is empty.
void requirePrivateNetwork();

} // namespace testsupport
