#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <thread>

namespace testsupport {

namespace {

bool handleEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

bool runEventLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    bool held = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        held = condition();
        if (held || clock.elapsed() > timeout.count())
            loop.quit();
    });
    check.start(20);
    loop.exec();
    return held;
}

bool sleepUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout, WhileWaiting meanwhile)
{
    switch (meanwhile) {
    case WhileWaiting::HandleEvents:
        return handleEventsUntil(condition, timeout);
    case WhileWaiting::RunEventLoop:
        return runEventLoopUntil(condition, timeout);
    case WhileWaiting::Sleep:
        break;
    }
    return sleepUntil(condition, timeout);
}

} // namespace testsupport
