#include "platform/net/blockingconnect.h"

#include <cerrno>
#include <poll.h>

namespace net {

Status connectWithin(Socket& socket, const Endpoint& peer, std::chrono::milliseconds limit)
{
    const auto blocking = socket.isBlocking();
    if (!blocking)
        return {blocking.error};
    if (blocking.value) {
        if (const auto switched = socket.setBlocking(false); !switched)
            return switched;
    }
    const auto restore = [&] {
        if (blocking.value)
            (void)socket.setBlocking(true);
    };

    if (const auto started = socket.connect(peer); started || started.error != WsaError::WouldBlock) {
        restore();
        return started;
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    for (;;) {
        // Rounded up: poll's milliseconds must not end the wait before the limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            restore();
            setLastError(WsaError::TimedOut);
            return {WsaError::TimedOut};
        }
        pollfd pfd{socket.handle(), POLLOUT, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(left));
        if (n > 0)
            break;
        if (n < 0 && errno != EINTR) {
            const WsaError code = fromErrno(errno);
            restore();
            setLastError(code);
            return {code};
        }
    }
    const auto pending = socket.takePendingError();
    restore();
    const WsaError code = pending ? pending.value : pending.error;
    if (code != WsaError::None)
        setLastError(code);
    return {code};
}

} // namespace net
