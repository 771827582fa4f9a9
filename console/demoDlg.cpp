#include "console/demoDlg.h"

#include "resources/demo_icon.h"
#include "resources/demo_templates.h"

#include "platform/net/blockingconnect.h"
#include "platform/net/netcards.h"
#include "protocol/discovery.h"
#include "platform/sys/browser.h"

#include <chrono>
#include <thread>

using namespace demo_res;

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
    , m_display(this, [this] { writeDisplay(); }, kDisplayFrameMs, ui::PaintGate::First::AtOnce)
{
    setValidationMessages(ui::chineseValidationMessages());
    m_receiver = std::make_unique<console::Receiver>(
        console::ReceiverShared{tcpSocket, connected, hexTextStarted, m_textMutex, m_texts},
        [this](const QString& text, std::size_t bytes) { takeDisplay(text, bytes); });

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
    connected.store(0);
    m_receiver->stop();
    (void)tcpSocket.close();
}

void CConsoleDlg::DoDataExchange(ui::DataExchange& dx)
{
    // The exchange reads or overwrites the display: it must see the last text the receiver handed over.
    m_display.flush();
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
    remote.address = console::addressOf(connectAddress);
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
    // Blocking on the dialog's thread until the system reports the outcome, or for as long as the
    // platform the console was made for waits when nobody answers.
    if (!net::connectWithin(socket, remote)) {
        message(QStringLiteral("connect fail"));
        return;
    }
    tcpSocket = std::move(socket);
    if (!m_receiver->start()) {
        (void)tcpSocket.close();
        message(QStringLiteral("CreateThread fail"));
        return;
    }
    m_receiver->setConnected(1);
    applyConnectedEnabling(true);
}

void CConsoleDlg::OnClose()
{
    if (connected.load() == 0)
        return;
    m_receiver->setConnected(0);
    m_receiver->stop();
    if (!tcpSocket.close())
        return;
    applyConnectedEnabling(false);
}

// Takes a display text from the receiver. Writing a long text into the control costs far more than a
// handover, so during a flood the control is written at most once per frame with the newest text;
// a single arrival after a quiet spell is written at once.
void CConsoleDlg::takeDisplay(const QString& text, std::size_t bytes)
{
    m_displayedBytes.fetch_add(bytes);
    m_pendingDisplay = text;
    m_display.request();
}

void CConsoleDlg::writeDisplay()
{
    setText(IDC_RECEIVE, m_pendingDisplay);
    m_pendingDisplay.clear();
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
    // Each answer tells the card it came to: "Local IP" is this computer's address on that network.
    (void)net::reportArrivals(socket);
    if (!socket.bind({net::Ipv4Address::any(), kDiscoveryLocalPort})) {
        message(QStringLiteral("Bind fail"));
        return false;
    }
    udpSocket = std::move(socket);
    udpReady = 1;
    return true;
}

// Out of every network card that can broadcast, each copy on its own card's segment: modules stand on
// whichever local network, and the default route's card is only one of them.
bool CConsoleDlg::broadcastDiscovery(std::span<const std::uint8_t> datagram)
{
    const auto sent = net::broadcastOnEveryCard(udpSocket, datagram.data(), datagram.size(), tarnex::kDiscoveryPort);
    return bool(sent);
}

void CConsoleDlg::OnIpSearch()
{
    if (!prepareUdpSocket())
        return;
    const tarnex::DiscoveryProbe probe = tarnex::buildDiscoveryProbe();
    if (!broadcastDiscovery(probe)) {
        message(QStringLiteral("Send fail"));
        return;
    }
    // The module answers within this time; the dialog does not respond meanwhile.
    std::this_thread::sleep_for(kDiscoveryWait);
    net::Arrival arrival;
    const auto read = net::recvFromWithArrival(udpSocket, lastDiscoveryReply.data(), lastDiscoveryReply.size(),
                                               nullptr, &arrival);
    if (!read) {
        message(QStringLiteral("Receive fail"));
        return;
    }
    // The whole buffer is read: a short reply leaves the bytes of the one before where it ends.
    const net::Ipv4Address moduleIp = tarnex::replyIpAddress(lastDiscoveryReply);
    for (size_t k = 0; k < 4; ++k) {
        setupAddress[k] = moduleIp.octets[k];
        const QString octet = QString::number(setupAddress[k]);
        setText(kSetupFields[k], octet);
        setText(kConnectFields[k], octet);
    }
    setText(IDC_MAC, console::hardwareAddressText(tarnex::replyHardwareAddress(lastDiscoveryReply)));
    enable(IDC_CONNECT);
    enable(IDC_IP_SET);
    enable(IDC_DEVICE_SET);

    // This computer's address on the module's network: the address the answer came to.
    if (arrival.localAddress != net::Ipv4Address::any())
        setText(IDC_LOCAL_IP, QString::fromStdString(arrival.localAddress.toString()));
}

void CConsoleDlg::OnIpSet()
{
    const tarnex::AddressSetRequest request = tarnex::buildAddressSetRequest(lastDiscoveryReply, console::addressOf(setupAddress));
    if (!prepareUdpSocket())
        return;
    if (!broadcastDiscovery(request)) {
        message(QStringLiteral("Send fail"));
        return;
    }
    std::this_thread::sleep_for(kDiscoveryWait);
    const auto read = udpSocket.recvFrom(m_ackBuffer.data(), m_ackBuffer.size(), nullptr);
    if (!read) {
        message(QStringLiteral("Rceive fail"));
        return;
    }
    // Only the bytes of this answer count: a short one must not be read with a byte left from an
    // earlier answer in the buffer.
    if (!tarnex::isAddressSetAccepted(std::span(m_ackBuffer.data(), read.value))) {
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
