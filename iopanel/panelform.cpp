#include "iopanel/panelform.h"

#include "resources/iopanel_form.h"
#include "resources/iopanel_icon.h"
#include "iopanel/panelinput.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>

namespace iopanel {

namespace {

using ui::Event;
namespace ctl = iopanel_res::ctl;

// The prefixes of the send error message: the status request has its own spelling.
const QString kStatusErrorPrefix = QStringLiteral("Connect Error(");
const QString kCommandErrorPrefix = QStringLiteral("Connent Error(");

static_assert(ctl::kOpenOptions.size() == tarnex::kOutputCount && ctl::kInputBoxes.size() == tarnex::kInputCount
              && ctl::kOutputBoxes.size() == tarnex::kOutputCount);

// Completion messages that may wait while one is shown; a flood of acknowledgements beyond these
// is not worth a box each.
constexpr std::size_t kMaxWaitingCompletions = 8;

// The wait loop wakes at least this often to look at its clock and its condition.
constexpr int kWaitTickMs = 10;

std::span<const std::uint8_t> asBytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

// Disables the Connect button while Connect runs, so that no second Connect starts inside its waits.
class ConnectBusy {
public:
    explicit ConnectBusy(PanelForm& form)
        : m_form(form)
    {
        m_form.enable(ctl::Command1, false);
    }
    ~ConnectBusy() { m_form.enable(ctl::Command1, true); }
    ConnectBusy(const ConnectBusy&) = delete;
    ConnectBusy& operator=(const ConnectBusy&) = delete;

private:
    PanelForm& m_form;
};

} // namespace

PanelForm::PanelForm(QWidget* parent)
    : ui::Form(iopanel_res::kPanelForm, parent)
    , m_winsock1(std::make_unique<Winsock>(Winsock::Protocol::Tcp, QString::fromLatin1(ctl::Winsock1)))
    , m_winsock2(std::make_unique<Winsock>(Winsock::Protocol::Udp, QString::fromLatin1(ctl::Winsock2)))
{
    setWindowIcon(iopanel_res::panelIcon());

    on(ctl::TCP, Event::Clicked, &PanelForm::selectTcp);
    on(ctl::UDP, Event::Clicked, &PanelForm::selectUdp);
    on(ctl::Command1, Event::Clicked, &PanelForm::connectToModule);
    on(ctl::Text1, Event::TextChanged, &PanelForm::advanceFromText1);
    on(ctl::Text2, Event::TextChanged, &PanelForm::advanceFromText2);
    on(ctl::Text3, Event::TextChanged, &PanelForm::advanceFromText3);
    on(ctl::Text1, Event::LostFocus, &PanelForm::checkText1);
    on(ctl::Text2, Event::LostFocus, &PanelForm::checkText2);
    on(ctl::Text3, Event::LostFocus, &PanelForm::checkText3);
    on(ctl::Text4, Event::LostFocus, &PanelForm::checkText4);
    on(ctl::Command2, Event::Clicked, &PanelForm::requestStatus);
    on(ctl::Command4, Event::Clicked, &PanelForm::setOutputs);
    on(ctl::Command3, Event::Clicked, &PanelForm::setAlarmMessage);

    connect(m_winsock1.get(), &Winsock::dataArrival, this, [this] {
        m_deliveredData = true;
        receiveReply(*m_winsock1);
    });
    connect(m_winsock2.get(), &Winsock::dataArrival, this, [this] { receiveReply(*m_winsock2); });
    connect(m_winsock1.get(), &Winsock::connected, this, &PanelForm::tcpConnected);
    connect(m_winsock1.get(), &Winsock::peerClosed, this, &PanelForm::reconnectAfterClose);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &PanelForm::reconnect);
    // Failures under way (the error events) are not acted on: they show in the state number at the
    // next send or Connect.
}

PanelForm::~PanelForm() = default;

void PanelForm::Form_Load()
{
    m_winsock1->setRemoteHost(remoteAddress());
    m_winsock1->setRemotePort(parsePort(text(ctl::Text5)).value_or(0));
}

void PanelForm::Form_Unload()
{
    m_unloaded = true;
    closeTcp();
    m_winsock2->close();
}

QString PanelForm::remoteAddress() const
{
    // Joined exactly as typed: no trimming, no conversion.
    return text(ctl::Text1) + QLatin1Char('.') + text(ctl::Text2) + QLatin1Char('.') + text(ctl::Text3)
        + QLatin1Char('.') + text(ctl::Text4);
}

bool PanelForm::remotePort(std::uint16_t& port)
{
    const std::optional<std::uint16_t> parsed = parsePort(text(ctl::Text5));
    if (!parsed) {
        report(QStringLiteral("The port must be a whole number from 1 to 65535."));
        return false;
    }
    port = *parsed;
    return true;
}

void PanelForm::report(const QString& text)
{
    ui::messageBox(this, text, ui::programName(), ui::MessageIcon::None);
}

void PanelForm::reportRefusal(const QString& what, const net::Status& status)
{
    report(QStringLiteral("%1 failed (Windows Sockets error %2).").arg(what).arg(net::toInt(status.error)));
}

void PanelForm::waitWhile(const std::function<bool()>& keepWaiting, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // The tick makes sure that the loop wakes to look at the clock even when nothing else happens.
    QTimer tick;
    tick.start(kWaitTickMs);
    while (!m_unloaded && keepWaiting() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// ---- Settings -------------------------------------------------------------------------------------

void PanelForm::selectTcp()
{
    if (isChecked(ctl::TCP))
        m_winsock2->close();
}

void PanelForm::selectUdp()
{
    if (!isChecked(ctl::UDP))
        return;
    if (m_winsock2->state() == SocketState::Closed) {
        std::uint16_t port = 0;
        if (remotePort(port)) {
            m_winsock2->setRemoteHost(remoteAddress());
            m_winsock2->setRemotePort(port);
            if (const net::Status bound = m_winsock2->bind(); !bound)
                reportRefusal(QStringLiteral("Opening the UDP socket"), bound);
        }
    }
    closeTcp();
}

void PanelForm::connectToModule()
{
    const bool tcp = isChecked(ctl::TCP);
    if (!tcp && !isChecked(ctl::UDP))
        return;
    // A port that is no port stops Connect before anything is closed or opened.
    std::uint16_t port = 0;
    if (!remotePort(port))
        return;
    std::optional<ConnectBusy> busy(std::in_place, *this);

    if (tcp) {
        // The user's Connect is a fresh start: at once, whatever pause the reconnects had reached.
        closeTcp();
        m_reconnectPauseMs = 0;
        waitWhile([this] { return m_winsock1->state() != SocketState::Closed; }, kConnectWaitMs);
        if (m_unloaded)
            return;
        m_winsock1->setRemoteHost(remoteAddress());
        m_winsock1->setRemotePort(port);
        if (const net::Status started = m_winsock1->connectToRemote(); !started) {
            busy.reset();
            reportRefusal(QStringLiteral("Opening the TCP socket"), started);
            return;
        }
        waitWhile([this] { return m_winsock1->state() != SocketState::Connected; }, kConnectWaitMs);
        if (m_unloaded)
            return;
        busy.reset();
        if (m_winsock1->state() == SocketState::Connected) {
            report(QStringLiteral("Connected..."));
        } else {
            report(QStringLiteral("Connect Error..."));
            closeTcp();
        }
        return;
    }

    // UDP: closed for a moment, then bound again on the fixed local port. No message on success:
    // whether a module answers shows only in its replies.
    m_winsock2->close();
    waitWhile([] { return true; }, kRebindWaitMs);
    if (m_unloaded)
        return;
    const net::Status bound = m_winsock2->bind(kLocalUdpPort);
    m_winsock2->setRemoteHost(remoteAddress());
    m_winsock2->setRemotePort(port);
    busy.reset();
    if (bound.error == net::WsaError::AddressInUse)
        report(QStringLiteral("Local UDP port %1 is in use by another program.").arg(kLocalUdpPort));
    else if (!bound)
        reportRefusal(QStringLiteral("Opening the UDP socket"), bound);
}

void PanelForm::advanceWhenFull(const char* box, const char* next)
{
    if (text(box).size() == 3)
        focus(next);
}

void PanelForm::advanceFromText1() { advanceWhenFull(ctl::Text1, ctl::Text2); }
void PanelForm::advanceFromText2() { advanceWhenFull(ctl::Text2, ctl::Text3); }
void PanelForm::advanceFromText3() { advanceWhenFull(ctl::Text3, ctl::Text4); }

void PanelForm::checkNumber(const char* box)
{
    // Only focus that moves to another control of the window counts as leaving the box; a message
    // box or another program taking the focus for a while does not.
    if (!isActiveWindow())
        return;
    const QString t = text(box);
    if (!t.isEmpty() && !isNumber(t))
        setText(box, QString());
}

void PanelForm::checkText1() { checkNumber(ctl::Text1); }
void PanelForm::checkText2() { checkNumber(ctl::Text2); }
void PanelForm::checkText3() { checkNumber(ctl::Text3); }
void PanelForm::checkText4() { checkNumber(ctl::Text4); }

// ---- Sending --------------------------------------------------------------------------------------

void PanelForm::sendFrame(const tarnex::ModuleFrame& frame, const QString& errorPrefix)
{
    const bool tcp = isChecked(ctl::TCP);
    Winsock& socket = tcp ? *m_winsock1 : *m_winsock2;
    const SocketState usable = tcp ? SocketState::Connected : SocketState::Open;
    if (socket.state() != usable) {
        report(errorPrefix + QString::number(static_cast<int>(socket.state())) + QStringLiteral(") !"));
        if (tcp)
            closeTcp();
        else
            socket.close();
        return;
    }
    if (const net::Status sent = socket.sendData(frame); !sent)
        reportRefusal(QStringLiteral("Sending the frame"), sent);
}

void PanelForm::requestStatus()
{
    m_reply.restart();
    sendFrame(tarnex::buildFrame(tarnex::StatusRequest), kStatusErrorPrefix);
}

void PanelForm::setOutputs()
{
    m_reply.restart();
    std::array<tarnex::ContactState, tarnex::kOutputCount> states{};
    for (std::size_t n = 0; n < ctl::kOpenOptions.size(); ++n) {
        // One of the two is always selected; Open is asked first.
        if (isChecked(ctl::kOpenOptions[n]))
            states[n] = tarnex::ContactState::Open;
        else
            states[n] = tarnex::ContactState::Short;
    }
    sendFrame(tarnex::buildFrame(tarnex::OutputSetting, tarnex::encodeOutputSetting(states)), kCommandErrorPrefix);
}

void PanelForm::setAlarmMessage()
{
    m_reply.restart();
    const std::u32string message = text(ctl::Text6).toStdU32String();
    sendFrame(tarnex::buildFrame(tarnex::AlarmMessage, tarnex::encodeAlarmMessage(message)), kCommandErrorPrefix);
}

// ---- Socket events --------------------------------------------------------------------------------

void PanelForm::tcpConnected()
{
    m_connectedFor.start();
    m_deliveredData = false;
}

void PanelForm::reconnectAfterClose()
{
    // The module ended the connection (a reset included): a new one to the same host and port,
    // silently. One that had delivered data or lasted a while was sound, so the first attempt goes
    // at once; each connection after it that the module drops straight away doubles the pause.
    const bool sound = m_deliveredData || (m_connectedFor.isValid() && m_connectedFor.elapsed() >= kSoundConnectionMs);
    m_connectedFor.invalidate();
    m_deliveredData = false;
    closeTcp();
    if (sound)
        m_reconnectPauseMs = 0;
    const int pause = m_reconnectPauseMs;
    m_reconnectPauseMs = pause == 0 ? kFirstReconnectPauseMs : std::min(2 * pause, kLastReconnectPauseMs);
    if (pause == 0)
        reconnect();
    else
        m_reconnectTimer.start(pause);
}

void PanelForm::reconnect()
{
    // Waited on a timer of the window's thread: the window answers its user all the while.
    if (m_unloaded || m_winsock1->state() != SocketState::Closed)
        return;
    if (const net::Status started = m_winsock1->connectToRemote(); !started)
        reportRefusal(QStringLiteral("Opening the TCP socket"), started);
}

void PanelForm::closeTcp()
{
    m_reconnectTimer.stop();
    m_winsock1->close();
}

void PanelForm::receiveReply(Winsock& socket)
{
    const QByteArray data = socket.getData();
    setText(ctl::Text6, QString());
    m_reply.store(asBytes(data));

    const tarnex::ModuleFrame& buffer = m_reply.bytes();
    switch (tarnex::replyCode(buffer)) {
    case tarnex::StatusReport: {
        const tarnex::PointStates states = tarnex::decodeStatusReport(buffer);
        auto show = [this](const char* box, std::uint8_t stateByte) {
            const std::optional<QString> shown = contactText(stateByte);
            if (shown && text(box) != *shown)
                setText(box, *shown);
        };
        for (std::size_t n = 0; n < states.inputs.size(); ++n)
            show(ctl::kInputBoxes[n], states.inputs[n]);
        for (std::size_t n = 0; n < states.outputs.size(); ++n)
            show(ctl::kOutputBoxes[n], states.outputs[n]);
        break;
    }
    case tarnex::OutputAck:
        showCompletion(QStringLiteral("Modify Complete !"));
        break;
    case tarnex::AlarmAck:
        showCompletion(QStringLiteral("Mission Complete !"));
        break;
    default:
        break;
    }
}

void PanelForm::showCompletion(const QString& text)
{
    if (m_completionShown) {
        if (m_completionsWaiting.size() < kMaxWaitingCompletions)
            m_completionsWaiting.push_back(text);
        return;
    }
    m_completionShown = true;
    report(text);
    while (!m_completionsWaiting.empty() && !m_unloaded) {
        const QString next = m_completionsWaiting.front();
        m_completionsWaiting.erase(m_completionsWaiting.begin());
        report(next);
    }
    m_completionsWaiting.clear();
    m_completionShown = false;
}

} // namespace iopanel
