#pragma once
// AsyncSocket: the event-driven socket of the programs. It holds at most one IPv4 socket, always
// non-blocking after create(), and calls its six virtual handlers on the thread that made it (the
// UI thread) from Qt's event loop, with the Windows Sockets error code of the event (None when none):
//
//   OnReceive        bytes (or a datagram, also an empty one) wait to be read, or a datagram
//                    socket's read would fail (the next receive() gives the error, 10054 for a
//                    peer port that is not open);
//                    raised again after each receive() while more is waiting, never while nothing
//                    was read since the last one (so a handler that does not read cannot make the
//                    loop spin);
//   OnSend           the socket can send: once after create() of a datagram socket and after a
//                    stream connect succeeds, then after a send that failed with WouldBlock;
//   OnOutOfBandData  an urgent byte waits (read it with receive(..., MsgOutOfBand)); raised again
//                    only after such a receive;
//   OnAccept         never: the socket does not listen;
//   OnConnect        a stream connect under way has finished: 0 or its error (10061 refused, ...);
//                    also after a connect that succeeded at once;
//   OnClose          the peer closed the stream (0) or reset it (10054); raised once, after every
//                    byte before the close was read.
//
// Deleting the object, or close(), stops every notification at once, also from within a handler.
// Failing calls set lastError() as well as returning the code.
#include "platform/base/ipv4.h"
#include "platform/net/socket.h"
#include "platform/net/wsaerror.h"

#include <cstddef>
#include <memory>
#include <string>

namespace net {

class AsyncSocket {
public:
    AsyncSocket();
    virtual ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Opens an IPv4 socket of the given type, registers it for all six events (which makes it
    // non-blocking) and binds it to the given local address and port. The port is taken as its
    // low 16 bits; 0 lets the system choose. The address must be a dotted IPv4 text; one that does
    // not parse, and "255.255.255.255", fail with Invalid (10022) before any socket is made. When
    // the bind fails the socket is closed again and lastError() keeps the bind's code.
    // Fails with Invalid when the object already holds a socket.
    Status create(unsigned port, SocketType type, const std::string& address);
    // The same, bound to any local address.
    Status create(unsigned port = 0, SocketType type = SocketType::Stream);

    // Connects to a dotted IPv4 address or, when the text does not parse, to the first address of
    // a host-name lookup; Invalid (10022) when neither works. The port is taken as its low 16 bits.
    // A stream connection under way fails with WouldBlock (10035); OnConnect tells its outcome.
    // A datagram socket only records its peer and succeeds at once.
    Status connect(const std::string& host, unsigned port);
    Status connect(const Endpoint& peer);

    Result<std::size_t> receive(void* buffer, std::size_t size, int flags = 0);
    Result<std::size_t> send(const void* data, std::size_t size, int flags = 0);
    Result<std::size_t> receiveFrom(void* buffer, std::size_t size, Endpoint* from, int flags = 0);
    // The destination as dotted text or host name, as connect() takes it.
    Result<std::size_t> sendTo(const void* data, std::size_t size, const std::string& host, unsigned port,
                               int flags = 0);
    Result<std::size_t> sendTo(const void* data, std::size_t size, const Endpoint& to, int flags = 0);

    // The bound local address and port.
    Result<Endpoint> getSockName() const;
    Result<Endpoint> getPeerName() const;

    // Raw calls on the handle, as a program makes them directly (ioctlsocket FIONBIO, setsockopt):
    // NotSocket (10038) when the object holds no socket. Blocking mode keeps the notifications.
    Status ioctlBlocking(bool blocking);
    Status setOption(SocketOption option, int value);
    Status setRawOption(int level, int name, const void* value, unsigned length);

    Status shutdown(ShutdownHow how);
    // Closes the socket and stops its notifications; the object can create() again afterwards.
    // NotSocket (10038) when there is none.
    Status close();

    bool isOpen() const noexcept;
    int handle() const noexcept; // -1 when the object holds no socket
    SocketType type() const noexcept;

protected:
    virtual void OnReceive(WsaError errorCode);
    virtual void OnSend(WsaError errorCode);
    virtual void OnOutOfBandData(WsaError errorCode);
    virtual void OnAccept(WsaError errorCode);
    virtual void OnConnect(WsaError errorCode);
    virtual void OnClose(WsaError errorCode);

private:
    class Notifier;
    friend class Notifier;
    std::unique_ptr<Notifier> m_notifier; // the event-loop side; holds the socket
};

} // namespace net
