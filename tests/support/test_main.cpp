// One main for every test program: a QApplication on the offscreen platform, and, for programs that
// open sockets, the network guard before anything runs.
#include "tests/support/netguard.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TARNEX_TEST_NETWORK
    testsupport::requirePrivateNetwork();
#endif
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
