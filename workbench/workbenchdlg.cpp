#include "workbench/workbenchdlg.h"

#include "workbench/socketerrors.h"
#include "workbench/aboutdlg.h"
#include "workbench/helpdlg.h"
#include "workbench/resolverdlg.h"
#include "workbench/systeminfodlg.h"
#include "resources/tessivo_main.h"
#include "platform/ui/cursor.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QScrollBar>
#include <cstring>

#include "workbench/aboutdlg.h"
#include "workbench/helpdlg.h"
#include "workbench/resolverdlg.h"
#include "workbench/systeminfodlg.h"

using namespace tessivo;

namespace {

constexpr std::size_t kReadSize = 1024;
constexpr int kDatagramReceiveBuffer = 1 << 20;
constexpr const char* kOobBegin = "[OOB >]";
constexpr const char* kOobEnd = "[< OOB]";

QString counterText(std::uint32_t value)
{
    return QString::number(value);
}

// "%u" of the value written over the text in place: a counter updated per packet allocates nothing
// while its text is not shared with a label.
void setCounterText(QString& text, std::uint32_t value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    text.resize(n);
    QChar* out = text.data();
    for (int i = 0; i < n; ++i)
        out[i] = QLatin1Char(digits[n - 1 - i]);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void CReceiveEdit::ScrollToEnd()
{
    // The edit brings its last line into view, as scrolling down by its line count does.
    if (m_edit)
        m_edit->scrollToEnd();
}

int CReceiveEdit::GetLimitText() const
{
    return m_edit ? m_edit->limit() : 30000;
}

// ---------------------------------------------------------------------------------------------

CWorkbenchDlg::CWorkbenchDlg(QWidget* owner)
    : ui::Dialog(kMainDialog, owner)
    , m_pSocket(std::make_unique<CMSocket>())
    , m_hIcon(tessivo::icon())
    , m_display(this, [this] { ShowReceived(); })
{
    setValidationMessages(ui::englishValidationMessages());

    on(IdCreateSocket, ui::Event::Clicked, &CWorkbenchDlg::OnCreateSocket);
    on(IdDestroySocket, ui::Event::Clicked, &CWorkbenchDlg::OnDestroySocket);
    on(IdConnect, ui::Event::Clicked, &CWorkbenchDlg::OnConnectSocket);
    on(IdBlocking, ui::Event::Clicked, &CWorkbenchDlg::OnBlocking);
    on(IdKeepAlive, ui::Event::Clicked, &CWorkbenchDlg::OnKeepAlive);
    on(IdNoDelay, ui::Event::Clicked, &CWorkbenchDlg::OnNoDelay);
    on(IdSend, ui::Event::Clicked, &CWorkbenchDlg::OnSend);
    on(IdClearReceived, ui::Event::Clicked, &CWorkbenchDlg::OnClearReceived);
    on(IdClearSend, ui::Event::Clicked, &CWorkbenchDlg::OnClearSend);
    on(IdRawView, ui::Event::Clicked, &CWorkbenchDlg::OnRawView);
    on(IdAbout, ui::Event::Clicked, &CWorkbenchDlg::OnAbout);
    on(IdSystemInfo, ui::Event::Clicked, &CWorkbenchDlg::OnSystemInfo);
    on(IdResolver, ui::Event::Clicked, &CWorkbenchDlg::OnResolver);
    on(IdHelp, ui::Event::Clicked, &CWorkbenchDlg::OnHelp);

    // The dialog's end, by any road, closes the socket and the raw view.
    connect(this, &QDialog::finished, this, [this](int) { DestroyWindow(); });
}

CWorkbenchDlg::~CWorkbenchDlg()
{
    DestroyWindow();
}

void CWorkbenchDlg::DestroyWindow()
{
    m_pSocket.reset();
    if (m_pRawView)
        delete m_pRawView.data();
}

void CWorkbenchDlg::AttachControls()
{
    if (m_ctlCreate)
        return;
    m_ctlReceived.Attach(control<ui::TextEdit>(IdReceived));
    // A stream without blanks is one long word; breaking it anywhere keeps each write of the box
    // linear in its length, where looking for word boundaries would make it many times slower.
    m_ctlReceived.edit()->setWordWrapMode(QTextOption::WrapAnywhere);
    // The box shows bytes as they came: without kerning or ligatures to look for, laying out a full
    // box takes a fraction of the time.
    QFont plain = m_ctlReceived.edit()->font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    m_ctlReceived.edit()->setFont(plain);
    m_ctlRemoteAddr = control<ui::IpAddressEdit>(IdRemoteAddress);
    m_ctlConnect = control<QPushButton>(IdConnect);
    m_ctlSend = control<QPushButton>(IdSend);
    m_ctlDestroy = control<QPushButton>(IdDestroySocket);
    m_ctlCreate = control<QPushButton>(IdCreateSocket);
    m_ctlLocalAddr = control<ui::IpAddressEdit>(IdLocalAddress);
    m_ctlPackets = control<QLabel>(IdPackets);
    m_ctlBytes = control<QLabel>(IdBytes);
    m_ctlLastPacket = control<QLabel>(IdLastPacket);
}

void CWorkbenchDlg::DoDataExchange(ui::DataExchange& dx)
{
    AttachControls();

    // A port above 65535 fails the range check before it is stored: the field keeps its last valid
    // value, as it does for text that is not a number, so the socket never sees a truncated port.
    const auto exchangePort = [&dx](int id, unsigned& port) {
        unsigned typed = port;
        dx.number(id, typed);
        dx.range(typed, 0u, 65535u);
        if (!dx.failed())
            port = typed;
    };
    exchangePort(IdLocalPort, m_nLocalPort);
    dx.text(IdReceived, m_strReceived);
    dx.text(IdSendData, m_strSendData);
    dx.check(IdDontRoute, m_bDontRoute);
    dx.check(IdOutOfBand, m_bOutOfBand);
    exchangePort(IdRemotePort, m_nRemotePort);
    dx.check(IdBlocking, m_bBlocking);
    dx.text(IdPackets, m_strPackets);
    dx.text(IdBytes, m_strBytes);
    dx.text(IdLastPacket, m_strLastPacket);
    dx.check(IdKeepAlive, m_bKeepAlive);
    dx.check(IdNoDelay, m_bNoDelay);
}

void CWorkbenchDlg::SyncControls(bool save)
{
    if (save) {
        // Packets that arrived before this action are on screen before the controls are read back.
        FlushDisplay();
        UpdateData(true);
        m_strLocalAddr = QString::fromStdString(m_ctlLocalAddr->address().toString());
        m_strRemoteAddr = QString::fromStdString(m_ctlRemoteAddr->address().toString());
        if (isChecked(IdTcp))
            m_nSocketType = 1;
        else if (isChecked(IdUdp))
            m_nSocketType = 2;
    } else {
        // Every bound control is written now, the receive side included.
        m_display.cancel();
        UpdateData(false);
        m_ctlReceived.ScrollToEnd();
    }
}

void CWorkbenchDlg::ShowReceived()
{
    // What a packet changes: the receive box and the three counters. Every other control stays as
    // the user has it, so text being typed or a box just ticked survives a flood.
    ui::TextEdit* box = m_ctlReceived.edit();
    if (box->windowText() != m_strReceived)
        box->setWindowText(m_strReceived);
    m_ctlPackets->setText(m_strPackets);
    m_ctlBytes->setText(m_strBytes);
    m_ctlLastPacket->setText(m_strLastPacket);
    m_ctlReceived.ScrollToEnd();
}

void CWorkbenchDlg::FlushDisplay()
{
    m_display.flush();
    if (m_pRawView)
        m_pRawView->Flush();
}

bool CWorkbenchDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();

    const QString about = QString::fromLatin1(kStrAboutBox);
    if (!about.isEmpty()) {
        ui::SystemMenu& menu = systemMenu();
        menu.appendSeparator();
        menu.appendItem(IdmAboutBox, about);
        menu.greyPosition(2); // Size
        menu.greyPosition(4); // Maximize
    }

    setWindowIcon(m_hIcon);

    m_ctlLocalAddr->setAddress(net::Ipv4Address::loopback());
    setCheck(IdTcp, true);
    setCheck(IdUdp, false);

    enable(IdCreateSocket, true);
    enable(IdDestroySocket, false);
    enable(IdConnect, false);
    enable(IdSend, false);

    m_bBlocking = 0;
    if (m_pRawView)
        delete m_pRawView.data();
    m_nPackets = 0;
    m_nTotalBytes = 0;
    SetCounters();
    m_strLastPacket = counterText(0);

    SyncControls(false);
    return true;
}

void CWorkbenchDlg::SetCounters()
{
    setCounterText(m_strPackets, m_nPackets);
    setCounterText(m_strBytes, m_nTotalBytes);
}

void CWorkbenchDlg::OnSysCommand(unsigned id)
{
    if ((id & 0xFFF0) == IdmAboutBox)
        OnAbout();
    else
        ui::Dialog::OnSysCommand(id);
}

bool CWorkbenchDlg::IsCurrentSocket(std::uint64_t serial) const
{
    return m_pSocket && m_pSocket->serial() == serial;
}

// ---------------------------------------------------------------------------------------------
// The session.

void CWorkbenchDlg::OnCreateSocket()
{
    SyncControls(true);
    const net::Status created = m_pSocket->create(m_nLocalPort, static_cast<net::SocketType>(m_nSocketType),
                                                  m_strLocalAddr.toStdString());
    if (!created) {
        ReportSocketError(this, "Can't create socket", created.error);
        return;
    }
    if (m_nSocketType == 2) {
        // A flood of small datagrams fills the system's default receive buffer within a few
        // milliseconds of the window being busy; a larger one (as far as the system allows) rides
        // out a write of the receive box without losing datagrams. Failure leaves the default.
        (void)m_pSocket->setOption(net::SocketOption::ReceiveBuffer, kDatagramReceiveBuffer);
    }
    enable(IdCreateSocket, false);
    enable(IdDestroySocket, true);
    enable(IdConnect, true);

    if (m_nLocalPort == 0) {
        if (const auto name = m_pSocket->getSockName()) {
            m_strLocalAddr = QString::fromStdString(name.value.address.toString());
            m_nLocalPort = name.value.port;
        }
        SyncControls(false);
    }
}

void CWorkbenchDlg::OnDestroySocket()
{
    m_pSocket.reset();
    m_pSocket = std::make_unique<CMSocket>();
    m_strReceived.clear();
    SyncControls(false);
    enable(IdCreateSocket, true);
    enable(IdDestroySocket, false);
    enable(IdConnect, false);
    enable(IdSend, false);
}

void CWorkbenchDlg::OnConnectSocket()
{
    SyncControls(true);
    ui::showWaitCursor();
    const net::Status connected = m_pSocket->connect(m_strRemoteAddr.toStdString(), m_nRemotePort);
    if (connected)
        enable(IdSend, true);
    else if (connected.error != net::WsaError::WouldBlock)
        ReportSocketError(this, "Can't connect socket", connected.error);
    ui::showArrowCursor();
}

void CWorkbenchDlg::OnSocketConnected()
{
    // Also after a failed connect: the "CMSocket" report has told the user, and Send is offered.
    enable(IdSend, true);
}

void CWorkbenchDlg::OnBlocking()
{
    SyncControls(true);
    const net::Status done = m_pSocket->ioctlBlocking(m_bBlocking == 1);
    if (!done)
        ReportSocketError(this, "Can't IOCtl to socket", done.error);
}

void CWorkbenchDlg::OnKeepAlive()
{
    SyncControls(true);
    const net::Status done = m_pSocket->setOption(net::SocketOption::KeepAlive, m_bKeepAlive);
    if (!done)
        ReportSocketError(this, "Can't modify socket option", done.error);
}

void CWorkbenchDlg::OnNoDelay()
{
    SyncControls(true);
    const net::Status done = m_pSocket->setOption(net::SocketOption::NoDelay, m_bNoDelay);
    if (!done)
        ReportSocketError(this, "Can't modify socket option", done.error);
}

// ---------------------------------------------------------------------------------------------
// Data.

void CWorkbenchDlg::OnSend()
{
    SyncControls(true);
    int flags = 0;
    if (m_bDontRoute == 1)
        flags |= net::MsgDontRoute;
    if (m_bOutOfBand == 1)
        flags |= net::MsgOutOfBand;
    // One character is one byte on the wire, the same mapping the receive side uses.
    const QByteArray bytes = m_strSendData.toLatin1();
    const auto sent = m_pSocket->send(bytes.constData(), std::size_t(bytes.size()), flags);
    if (!sent)
        ReportSocketError(this, "Can't send to socket", sent.error);
    else if (sent.value < std::size_t(bytes.size()))
        // The rest was not taken because the socket's buffer was full: the user must know it is lost.
        ReportSocketError(this, "Can't send to socket", net::WsaError::WouldBlock);
}

void CWorkbenchDlg::OnSocketData(bool outOfBand)
{
    char buffer[kReadSize + 1];
    const auto got = m_pSocket->receive(buffer, kReadSize, outOfBand ? net::MsgOutOfBand : 0);
    // An empty datagram is a packet of no bytes; only on a stream does a read of nothing mean that
    // nothing came.
    const bool emptyDatagram = got && got.value == 0 && m_pSocket->type() == net::SocketType::Datagram;
    if (!got || (got.value == 0 && !emptyDatagram)) {
        // A read of nothing reports whatever error the socket layer last recorded, as a failed one does.
        const net::WsaError code = got ? net::lastError() : got.error;
        if (code != net::WsaError::WouldBlock)
            ReportSocketError(this, "Can't receive from socket", code);
        m_display.request();
        return;
    }
    const std::size_t n = got.value;
    buffer[n] = '\0';
    const qsizetype textLength = qsizetype(std::strlen(buffer));

    if (m_pRawView)
        m_pRawView->ShowPacket(QByteArrayView(buffer, textLength));

    if (textLength > 0 && std::memchr(buffer, '\n', std::size_t(textLength))) {
        QString text = QString::fromLatin1(buffer, textLength);
        text.replace(QLatin1String("\n\r"), QLatin1String("\r\n"));
        AppendReceived(QStringView(text), outOfBand);
    } else if (textLength > 0 || outOfBand) {
        // Without a line feed there is nothing to swap: the bytes go straight into the text.
        AppendReceived(QLatin1StringView(buffer, textLength), outOfBand);
    }

    ++m_nPackets;
    m_nTotalBytes += std::uint32_t(n);
    SetCounters();
    setCounterText(m_strLastPacket, std::uint32_t(n));

    m_display.request();
}

template <class Text>
void CWorkbenchDlg::AppendReceived(Text text, bool outOfBand)
{
    const int limit = m_ctlReceived.GetLimitText();
    // Room for twice the limit lets the front be dropped and the end appended many times before
    // the text has to be moved back to the start of its buffer.
    if (m_strReceived.capacity() < 2 * limit)
        m_strReceived.reserve(2 * limit);
    if (m_strReceived.size() + text.size() > limit)
        m_strReceived.remove(0, text.size());
    if (outOfBand)
        m_strReceived += QLatin1String(kOobBegin);
    m_strReceived += text;
    if (outOfBand)
        m_strReceived += QLatin1String(kOobEnd);
    // The markers are not counted against the limit; a run of short urgent packets would otherwise
    // grow the text without end, so it never keeps more than the limit and one packet's markers.
    const qsizetype ceiling = limit + qsizetype(std::strlen(kOobBegin) + std::strlen(kOobEnd));
    if (m_strReceived.size() > ceiling)
        m_strReceived.remove(0, m_strReceived.size() - ceiling);
}

void CWorkbenchDlg::OnClearReceived()
{
    SyncControls(true);
    m_strReceived.clear();
    m_nPackets = 0;
    m_nTotalBytes = 0;
    SetCounters();
    m_strLastPacket = counterText(0);
    SyncControls(false);
}

void CWorkbenchDlg::OnClearSend()
{
    SyncControls(true);
    m_strSendData.clear();
    SyncControls(false);
}

void CWorkbenchDlg::OnRawView()
{
    if (!m_pRawView) {
        auto* view = new CRawPacketDlg(this);
        view->Create();
        const QRect at = ui::dluToPixels(view->baseUnits(), kRawViewX, kRawViewY, 0, 0);
        view->move(mapToGlobal(at.topLeft()));
        m_pRawView = view;
        view->show();
        activateWindow();
    } else {
        delete m_pRawView.data();
    }
}

// ---------------------------------------------------------------------------------------------
// The secondary dialogs, modal, fresh at every opening.

void CWorkbenchDlg::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.DoModal();
}

void CWorkbenchDlg::OnSystemInfo()
{
    CSystemInfoDlg dlg(this);
    dlg.DoModal();
}

void CWorkbenchDlg::OnResolver()
{
    CResolverDlg dlg(this);
    dlg.DoModal();
}

void CWorkbenchDlg::OnHelp()
{
    CHelpDlg dlg(this);
    dlg.DoModal();
}
