#include "demoDlg.h"

#include "demo_icon.h"
#include "demo_templates.h"

#include "platform/net/hostlookup.h"
#include "protocol/discovery.h"
#include "platform/sys/browser.h"

#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <system_error>

using namespace demo_res;

// The receiver hands each display text to the dialog's thread and waits until it has been taken,
// unless Close stops it first: the wait never depends on the dialog thread serving it. The dialog
// thread is called by a posted event and then keeps taking texts for a few milliseconds, so that
// during a flood a handover costs one wake-up of each thread rather than a trip through the event loop.
struct CConsoleDlg::Handoff {
    std::mutex mutex;
    std::condition_variable taken;   // the receiver waits: its text taken, or stopping
    std::condition_variable offered; // the dialog thread waits: a text offered, or stopping
    bool stopping = false;
    bool eventPosted = false;
    bool dialogTaking = false;
    bool hasOffer = false;
    QString offer;
    std::size_t offerBytes = 0;
    std::uint64_t offers = 0;
    std::uint64_t takes = 0;
};

namespace {
constexpr int kSetupFields[4] = {IDC_SETUP_IP1, IDC_SETUP_IP2, IDC_SETUP_IP3, IDC_SETUP_IP4};
constexpr int kConnectFields[4] = {IDC_IP1, IDC_IP2, IDC_IP3, IDC_IP4};
constexpr int kCommandButtons[4] = {IDC_READ_STATUS, IDC_WRITE_IO1, IDC_WRITE_IO2, IDC_WRITE_IO3};
constexpr std::uint16_t kDiscoveryLocalPort = 50000;
constexpr auto kDiscoveryWait = std::chrono::milliseconds(1000);
// The receive display is written at most once per frame; the texts in between are taken and replaced.
constexpr int kDisplayFrameMs = 16;
} // namespace

// ---------------------------------------------------------------------------------------------

CConsoleAboutDlg::CConsoleAboutDlg(QWidget* owner)
    : ui::Dialog(kAboutDialog, owner)
{
    setValidationMessages(ui::chineseValidationMessages());
}

// ---------------------------------------------------------------------------------------------

CConsoleDlg::CConsoleDlg(QWidget* owner)
    : ui::Dialog(kMainDialog, owner)
    , commandText(QString::fromLatin1(console::kReadStatusText))
{
    setValidationMessages(ui::chineseValidationMessages());
    m_displayTimer = new QTimer(this);
    m_displayTimer->setSingleShot(true);
    connect(m_displayTimer, &QTimer::timeout, this, &CConsoleDlg::flushDisplay);

    on(IDC_IP1, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_IP2, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_IP3, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_IP4, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_PORT, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_CONNECT, ui::Event::Clicked, &CConsoleDlg::OnConnect);
    on(IDC_READ_STATUS, ui::Event::Clicked, &CConsoleDlg::OnReadStatus);
    on(IDC_CLEAR, ui::Event::Clicked, &CConsoleDlg::OnClearBuffer);
    on(IDC_CLOSE, ui::Event::Clicked, &CConsoleDlg::OnClose);
    on(IDC_SEND, ui::Event::TextChanged, &CConsoleDlg::OnChangeSend);
    on(IDC_SETUP_IP1, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_SETUP_IP2, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_SETUP_IP3, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_SETUP_IP4, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_IP_SEARCH, ui::Event::Clicked, &CConsoleDlg::OnIpSearch);
    on(IDC_IP_SET, ui::Event::Clicked, &CConsoleDlg::OnIpSet);
    on(IDC_TIME_GAP, ui::Event::TextChanged, &CConsoleDlg::collect);
    on(IDC_WRITE_IO1, ui::Event::Clicked, &CConsoleDlg::OnWriteIo1);
    on(IDC_HEX, ui::Event::Clicked, &CConsoleDlg::OnHex);
    on(IDC_DEVICE_SET, ui::Event::Clicked, &CConsoleDlg::OnDeviceSet);
    on(IDC_WRITE_IO2, ui::Event::Clicked, &CConsoleDlg::OnWriteIo2);
    on(IDC_WRITE_IO3, ui::Event::Clicked, &CConsoleDlg::OnWriteIo3);
}

CConsoleDlg::~CConsoleDlg()
{
    // The end of the program ends an open connection and its receiver with it.
    stopReceiver();
}

void CConsoleDlg::DoDataExchange(ui::DataExchange& dx)
{
    // The exchange reads or overwrites the display: it must see the last text the receiver handed over.
    flushDisplay();
    for (int i = 0; i < 4; ++i) {
        dx.number(kConnectFields[i], connectAddress[size_t(i)]);
        dx.range(connectAddress[size_t(i)], 0u, 255u);
    }
    dx.text(IDC_SEND, commandText);
    dx.maxChars(commandText, console::kCommandTextLimit);
    dx.number(IDC_PORT, connectPort);
    dx.range(connectPort, 0, 65535);
    for (int i = 0; i < 4; ++i) {
        dx.number(kSetupFields[i], setupAddress[size_t(i)]);
        dx.range(setupAddress[size_t(i)], 0u, 255u);
    }
    {
        // The receiver appends to receiveText; the exchange takes or writes it whole under the lock.
        // The length check runs on a copy so that no message box is shown while the lock is held.
        QString checked;
        {
            const std::lock_guard lock(m_textMutex);
            dx.text(IDC_RECEIVE, m_texts.receiveText);
            checked = m_texts.receiveText;
        }
        dx.maxChars(checked, console::kReceiveTextLimit);
    }
    dx.number(IDC_TIME_GAP, sendInterval);
    dx.range(sendInterval, 1, 10000);
}

bool CConsoleDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    const QString about = QString::fromUtf8(loadString(IDS_ABOUTBOX));
    if (systemMenu().count() > 0 && !about.isEmpty()) {
        systemMenu().appendSeparator();
        systemMenu().appendItem(IDM_ABOUTBOX, about);
    }
    // Qt draws the window icon for the title bar, the minimised window and drags alike.
    setWindowIcon(demoIcon());
    return true;
}

void CConsoleDlg::OnSysCommand(unsigned id)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CConsoleAboutDlg about(this);
        about.DoModal();
        return;
    }
    ui::Dialog::OnSysCommand(id);
}

void CConsoleDlg::collect()
{
    UpdateData(true);
}

void CConsoleDlg::message(const QString& text)
{
    ui::messageBox(this, text, ui::programName());
}

QString CConsoleDlg::receiveTextCopy() const
{
    const std::lock_guard lock(m_textMutex);
    return m_texts.receiveText;
}

QString CConsoleDlg::hexTextCopy() const
{
    const std::lock_guard lock(m_textMutex);
    return m_texts.hexText;
}

std::size_t CConsoleDlg::hexByteCount() const
{
    const std::lock_guard lock(m_textMutex);
    return m_texts.hexByteCount;
}

void CConsoleDlg::applyConnectedEnabling(bool isConnected)
{
    enable(IDC_CONNECT, !isConnected);
    enable(IDC_IP_SEARCH, !isConnected);
    enable(IDC_CLOSE, isConnected);
    for (int id : kCommandButtons)
        enable(id, isConnected);
    if (isConnected) {
        // "IP Set" and "Device Set" come back only with the next discovery reply.
        enable(IDC_IP_SET, false);
        enable(IDC_DEVICE_SET, false);
    }
}

// ---------------------------------------------------------------------------------------------
// TCP session and receive display

void CConsoleDlg::OnConnect()
{
    if (connected.load() == 1)
        return;
    net::Endpoint remote;
    for (size_t i = 0; i < 4; ++i)
        remote.address.octets[i] = static_cast<std::uint8_t>(connectAddress[i] & 0xFF);
    remote.port = static_cast<std::uint16_t>(connectPort & 0xFFFF);
    if (connectPort < 500)
        message(QStringLiteral("Port must >500"));

    auto created = net::Socket::create(net::SocketType::Stream);
    if (!created) {
        // Without a socket there is nothing to bind: the same report as a failed bind.
        message(QStringLiteral("Bind fail"));
        return;
    }
    net::Socket socket = std::move(created.value);
    (void)socket.setOption(net::SocketOption::NoDelay, 1);
    if (!socket.bind({net::Ipv4Address::any(), 0})) {
        message(QStringLiteral("Bind fail"));
        return;
    }
    // Blocking on the dialog's thread until the system reports the outcome.
    if (!socket.connect(remote)) {
        message(QStringLiteral("connect fail"));
        return;
    }
    tcpSocket = std::move(socket);

    {
        const std::lock_guard lock(m_textMutex);
        m_texts.hexByteCount = 0; // it belongs to the receiver and starts afresh with each one
    }
    auto handoff = std::make_shared<Handoff>();
    // std::thread reports a failed start only by throwing; this is the one place that catches.
    try {
        m_receiver = std::thread(&CConsoleDlg::ReceiverThread, this, handoff);
    } catch (const std::system_error&) {
        (void)tcpSocket.close();
        message(QStringLiteral("CreateThread fail"));
        return;
    }
    m_handoff = handoff;
    {
        const std::lock_guard lock(handoff->mutex);
        connected.store(1);
    }
    handoff->taken.notify_all();
    applyConnectedEnabling(true);
}

void CConsoleDlg::stopReceiver()
{
    if (!m_handoff)
        return;
    {
        const std::lock_guard lock(m_handoff->mutex);
        m_handoff->stopping = true;
    }
    m_handoff->taken.notify_all();
    m_handoff->offered.notify_all();
    // Unblocks a read in progress; the receiver sees the stop as soon as the read returns. It never
    // waits for this thread, so joining cannot deadlock with a display update it has posted.
    (void)tcpSocket.shutdown(net::ShutdownHow::Both);
    if (m_receiver.joinable())
        m_receiver.join();
    m_handoff.reset();
}

void CConsoleDlg::OnClose()
{
    if (connected.load() == 0)
        return;
    connected.store(0);
    stopReceiver();
    if (!tcpSocket.close())
        return;
    applyConnectedEnabling(false);
}

bool CConsoleDlg::deliverDisplay(const std::shared_ptr<Handoff>& handoff, QString text, std::size_t bytes)
{
    std::unique_lock lock(handoff->mutex);
    if (handoff->stopping)
        return false;
    handoff->offer = std::move(text);
    handoff->offerBytes = bytes;
    handoff->hasOffer = true;
    const std::uint64_t ticket = ++handoff->offers;
    if (handoff->dialogTaking)
        handoff->offered.notify_one();
    else
        postTakeOffers(handoff);
    handoff->taken.wait(lock, [&] { return handoff->stopping || handoff->takes >= ticket; });
    return !handoff->stopping;
}

// Called with the handoff's mutex held.
void CConsoleDlg::postTakeOffers(const std::shared_ptr<Handoff>& handoff)
{
    if (handoff->eventPosted)
        return;
    handoff->eventPosted = true;
    QMetaObject::invokeMethod(this, [this, handoff] { takeOffers(handoff); }, Qt::QueuedConnection);
}

void CConsoleDlg::takeOffers(const std::shared_ptr<Handoff>& handoff)
{
    // Bounded so that clicks and painting are served between two rounds.
    constexpr auto kRound = std::chrono::milliseconds(5);
    constexpr auto kIdle = std::chrono::milliseconds(1);
    const auto end = std::chrono::steady_clock::now() + kRound;
    std::unique_lock lock(handoff->mutex);
    handoff->eventPosted = false;
    // A receiver that was stopped has given its text up; showing it now would overwrite what the
    // dialog did since.
    if (handoff->stopping)
        return;
    handoff->dialogTaking = true;
    while (std::chrono::steady_clock::now() < end) {
        if (!handoff->hasOffer
            && !handoff->offered.wait_for(lock, kIdle, [&] { return handoff->hasOffer || handoff->stopping; }))
            break;
        if (handoff->stopping)
            break;
        const QString text = std::move(handoff->offer);
        const std::size_t bytes = handoff->offerBytes;
        handoff->offer = QString();
        handoff->hasOffer = false;
        handoff->takes = handoff->offers;
        lock.unlock();
        handoff->taken.notify_one();
        takeDisplay(text);
        m_displayedBytes.fetch_add(bytes);
        lock.lock();
    }
    handoff->dialogTaking = false;
    if (handoff->hasOffer && !handoff->stopping)
        postTakeOffers(handoff);
}

// Takes a display text from the receiver. Writing a long text into the control costs far more than a
// handover, so during a flood the control is written at most once per frame with the newest text;
// a single arrival after a quiet spell is written at once.
void CConsoleDlg::takeDisplay(const QString& text)
{
    m_pendingDisplay = text;
    m_displayPending = true;
    if (m_displayTimer->isActive())
        return;
    const qint64 since = m_lastDisplayWrite.isValid() ? m_lastDisplayWrite.elapsed() : kDisplayFrameMs;
    if (since >= kDisplayFrameMs)
        flushDisplay();
    else
        m_displayTimer->start(int(kDisplayFrameMs - since));
}

void CConsoleDlg::flushDisplay()
{
    m_displayTimer->stop();
    if (!m_displayPending)
        return;
    m_displayPending = false;
    setText(IDC_RECEIVE, m_pendingDisplay);
    m_pendingDisplay.clear();
    m_lastDisplayWrite.start();
}

void CConsoleDlg::ReceiverThread(std::shared_ptr<Handoff> handoff)
{
    std::array<std::uint8_t, console::kReceiveChunkSize + 1> buffer{};
    for (;;) {
        {
            std::unique_lock lock(handoff->mutex);
            handoff->taken.wait(lock, [&] { return handoff->stopping || connected.load() == 1; });
            if (handoff->stopping)
                return;
        }
        const auto read = tcpSocket.recv(buffer.data(), console::kReceiveChunkSize);
        if (!read || read.value == 0) {
            // A failed read or the module's close is not reported; nothing more can arrive on this
            // connection, so wait for Close without keeping the processor busy.
            std::unique_lock lock(handoff->mutex);
            handoff->taken.wait(lock, [&] { return handoff->stopping; });
            return;
        }
        QString display;
        {
            const std::lock_guard lock(m_textMutex);
            display = console::takeArrival(m_texts, hexTextStarted, std::span(buffer.data(), read.value));
        }
        m_arrivals.fetch_add(1);
        if (!deliverDisplay(handoff, std::move(display), read.value))
            return;
    }
}

void CConsoleDlg::OnClearBuffer()
{
    {
        const std::lock_guard lock(m_textMutex);
        m_texts.receiveText.clear();
    }
    UpdateData(false);
    hexTextStarted.store(0);
}

void CConsoleDlg::OnHex()
{
    hexMode.store(1);
    {
        const std::lock_guard lock(m_textMutex);
        m_texts.receiveText.clear();
    }
    UpdateData(false);
}

// ---------------------------------------------------------------------------------------------
// Command buttons

void CConsoleDlg::sendCommandFrame(const QString& frameText, const QString& notConnectedMessage)
{
    commandText = frameText;
    if (connected.load() == 0) {
        message(notConnectedMessage);
        return;
    }
    const std::vector<std::uint8_t> bytes = console::frameTextToBytes(commandText);
    if (!tcpSocket.send(bytes.data(), bytes.size()))
        message(QStringLiteral("Send fail"));
    UpdateData(false);
}

void CConsoleDlg::OnReadStatus()
{
    sendCommandFrame(QString::fromLatin1(console::kReadStatusText), QStringLiteral("device not connect"));
}

void CConsoleDlg::OnWriteIo1()
{
    sendCommandFrame(QString::fromLatin1(console::kWriteIo1Text), QStringLiteral("Device not connect"));
}

void CConsoleDlg::OnWriteIo2()
{
    sendCommandFrame(QString::fromLatin1(console::kWriteIo2Text), QStringLiteral("Device not connect"));
}

void CConsoleDlg::OnWriteIo3()
{
    sendCommandFrame(QString::fromLatin1(console::kWriteIo3Text), QStringLiteral("Device not connect"));
}

void CConsoleDlg::OnChangeSend()
{
    UpdateData(true);
    if (console::firstInvalidHexChar(commandText) >= 0) {
        message(QStringLiteral("请输入有效的HEX码"));
        return;
    }
    UpdateData(true);
}

// ---------------------------------------------------------------------------------------------
// Discovery and address setting

bool CConsoleDlg::prepareUdpSocket()
{
    if (udpReady == 1)
        return true;
    auto created = net::Socket::create(net::SocketType::Datagram);
    if (!created) {
        message(QStringLiteral("Bind fail"));
        return false;
    }
    net::Socket socket = std::move(created.value);
    (void)socket.setBlocking(false);
    (void)socket.setOption(net::SocketOption::Broadcast, 1);
    if (!socket.bind({net::Ipv4Address::any(), kDiscoveryLocalPort})) {
        message(QStringLiteral("Bind fail"));
        return false;
    }
    udpSocket = std::move(socket);
    udpReady = 1;
    return true;
}

void CConsoleDlg::OnIpSearch()
{
    if (!prepareUdpSocket())
        return;
    const tarnex::DiscoveryProbe probe = tarnex::buildDiscoveryProbe();
    const net::Endpoint to{net::Ipv4Address::broadcast(), tarnex::kDiscoveryPort};
    if (!udpSocket.sendTo(probe.data(), probe.size(), to, net::MsgDontRoute)) {
        message(QStringLiteral("Send fail"));
        return;
    }
    // The module answers within this time; the dialog does not respond meanwhile.
    std::this_thread::sleep_for(kDiscoveryWait);
    const auto read = udpSocket.recvFrom(lastDiscoveryReply.data(), lastDiscoveryReply.size(), nullptr);
    if (!read) {
        message(QStringLiteral("Receive fail"));
        return;
    }
    for (size_t k = 0; k < 4; ++k) {
        setupAddress[k] = lastDiscoveryReply[tarnex::kReplyIpOffset + k];
        const QString octet = QString::number(setupAddress[k]);
        setText(kSetupFields[k], octet);
        setText(kConnectFields[k], octet);
    }
    setText(IDC_MAC, console::hardwareAddressText(
                         std::span<const std::uint8_t, 6>(lastDiscoveryReply.data() + tarnex::kReplyHardwareOffset, 6)));
    enable(IDC_CONNECT);
    enable(IDC_IP_SET);
    enable(IDC_DEVICE_SET);

    if (const auto name = net::localHostName()) {
        if (const auto host = net::lookupHost(*name); host && !host->addresses.empty())
            setText(IDC_LOCAL_IP, QString::fromStdString(host->addresses.front().toString()));
    }
}

void CConsoleDlg::OnIpSet()
{
    tarnex::Ipv4Octets newAddress{};
    for (size_t k = 0; k < 4; ++k)
        newAddress[k] = static_cast<std::uint8_t>(setupAddress[k] & 0xFF);
    const tarnex::AddressSetRequest request = tarnex::buildAddressSetRequest(lastDiscoveryReply, newAddress);
    if (!prepareUdpSocket())
        return;
    const net::Endpoint to{net::Ipv4Address::broadcast(), tarnex::kDiscoveryPort};
    if (!udpSocket.sendTo(request.data(), request.size(), to, net::MsgDontRoute)) {
        message(QStringLiteral("Send fail"));
        return;
    }
    std::this_thread::sleep_for(kDiscoveryWait);
    const auto read = udpSocket.recvFrom(m_ackBuffer.data(), m_ackBuffer.size(), nullptr);
    if (!read) {
        message(QStringLiteral("Rceive fail"));
        return;
    }
    if (m_ackBuffer[tarnex::kOperationOffset] != 3) {
        message(QStringLiteral("Set fail"));
        return;
    }
    message(QStringLiteral("Set successful,please wait 5-10 seconds,the device reboot!"));
    for (size_t k = 0; k < 4; ++k) {
        connectAddress[k] = setupAddress[k];
        setText(kConnectFields[k], QString::number(connectAddress[k]));
    }
}

// ---------------------------------------------------------------------------------------------
// Web setup launcher

void CConsoleDlg::OnDeviceSet()
{
    const QString address = console::webAddressText(setupAddress);
    enable(IDC_DEVICE_SET, false);
    enable(IDC_IP_SET, false);
    // The address goes to the browser as an argument of its own, never through a shell.
    const auto argv = sys::registeredBrowserCommand(address.toStdString());
    if (!argv) {
        ui::messageBox(this, QStringLiteral("Open IE error！"), QStringLiteral("imformation"));
        return;
    }
    (void)sys::startDetached(*argv);
}
