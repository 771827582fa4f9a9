#include "platform/ui/dialog.h"

#include "platform/ui/accessible.h"
#include "platform/ui/ipaddress.h"
#include "platform/ui/style.h"
#include "platform/ui/textedit.h"
#include "platform/ui/widgettext.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QWindow>
#include <cerrno>
#include <limits>
#include <type_traits>
#include <cstdlib>

namespace ui {

const ValidationMessages& chineseValidationMessages()
{
    static const ValidationMessages messages{
        QStringLiteral("“请填入一个正整数。”"),
        QStringLiteral("请键入一个整数。"),
        QStringLiteral("“请填入一个在%1和%2之间的整数。”"),
        QStringLiteral("“请填入不多于%1个的字符。”"),
    };
    return messages;
}

const ValidationMessages& englishValidationMessages()
{
    static const ValidationMessages messages{
        QStringLiteral("Please enter a positive integer."),
        QStringLiteral("Please enter an integer."),
        QStringLiteral("Please enter an integer between %1 and %2."),
        QStringLiteral("Please enter no more than %1 characters."),
    };
    return messages;
}

// ---------------------------------------------------------------------------------------------
// Data exchange

namespace {

// Decimal text as the platform's exchange reads it: blanks around the number are allowed, nothing else;
// a number that does not fit 32 bits is not a number.
bool parseDecimal(const QString& text, bool allowSign, long long min, long long max, long long& out)
{
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (allowSign && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    unsigned long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + unsigned(*p - '0');
        if (value > 0x1FFFFFFFFull)
            return false;
        ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '\0' || text.size() != bytes.size())
        return false;
    const long long signedValue = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    if (signedValue < min || signedValue > max)
        return false;
    out = signedValue;
    return true;
}

} // namespace

DataExchange::DataExchange(Dialog& dialog, bool saving)
    : m_dialog(dialog)
    , m_saving(saving)
{
}

bool DataExchange::fail(const QString& message, MessageIcon icon)
{
    m_failed = true;
    messageBox(&m_dialog, message, programName(), icon);
    if (m_lastId) {
        m_dialog.focus(m_lastId);
        m_dialog.selectAll(m_lastId);
    }
    return false;
}

void DataExchange::text(int id, QString& value)
{
    if (m_failed)
        return;
    m_lastId = id;
    if (m_saving)
        value = m_dialog.text(id);
    else
        m_dialog.setText(id, value);
}

template <class T>
void DataExchange::exchangeNumber(int id, T& value)
{
    if (m_failed)
        return;
    m_lastId = id;
    if (!m_saving) {
        m_dialog.setText(id, QString::number(value));
        return;
    }
    constexpr bool isSigned = std::is_signed_v<T>;
    long long parsed = 0;
    if (!parseDecimal(m_dialog.text(id), isSigned, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), parsed)) {
        const ValidationMessages& messages = m_dialog.validationMessages();
        fail(isSigned ? messages.notSigned : messages.notUnsigned, MessageIcon::None);
        return;
    }
    value = static_cast<T>(parsed);
}

void DataExchange::number(int id, unsigned& value)
{
    exchangeNumber(id, value);
}

void DataExchange::number(int id, int& value)
{
    exchangeNumber(id, value);
}

void DataExchange::maxChars(QString& value, int max)
{
    if (m_failed)
        return;
    if (!m_saving) {
        if (m_lastId)
            m_dialog.limitText(m_lastId, max);
        return;
    }
    if (value.size() > max)
        fail(m_dialog.validationMessages().tooLong.arg(max), MessageIcon::Exclamation);
}

template <class T>
void DataExchange::checkRange(T value, T min, T max)
{
    if (m_failed || !m_saving)
        return;
    if (value < min || value > max)
        fail(m_dialog.validationMessages().outOfRange.arg(min).arg(max), MessageIcon::Exclamation);
}

void DataExchange::range(unsigned value, unsigned min, unsigned max)
{
    checkRange(value, min, max);
}

void DataExchange::range(int value, int min, int max)
{
    checkRange(value, min, max);
}

void DataExchange::check(int id, int& value)
{
    if (m_failed)
        return;
    m_lastId = id;
    if (m_saving)
        value = m_dialog.isChecked(id) ? 1 : 0;
    else
        m_dialog.setCheck(id, value != 0);
}

// ---------------------------------------------------------------------------------------------
// Window menu

void SystemMenu::appendSeparator()
{
    m_entries.push_back({0, QString(), false});
}

void SystemMenu::appendItem(unsigned id, const QString& text)
{
    m_entries.push_back({id, text, false});
}

void SystemMenu::greyPosition(int position, bool greyed)
{
    if (position >= 0 && position < count())
        m_entries[static_cast<size_t>(position)].greyed = greyed;
}

int SystemMenu::count() const
{
    return static_cast<int>(m_entries.size());
}

QString SystemMenu::textAt(int position) const
{
    return position >= 0 && position < count() ? m_entries[static_cast<size_t>(position)].text : QString();
}

unsigned SystemMenu::idAt(int position) const
{
    return position >= 0 && position < count() ? m_entries[static_cast<size_t>(position)].id : 0;
}

bool SystemMenu::isGreyed(int position) const
{
    return position >= 0 && position < count() && m_entries[static_cast<size_t>(position)].greyed;
}

// ---------------------------------------------------------------------------------------------
// Dialog

Dialog::Dialog(const DialogTemplate& tmpl, QWidget* owner)
    : QDialog(owner)
    , m_template(tmpl)
    , m_messages(&englishValidationMessages())
{
    build();
}

Dialog::~Dialog() = default;

void Dialog::build()
{
    usePlatformStyle();
    useAccessibility();
    const DialogFont dialogFont = ui::dialogFont(QString::fromUtf8(m_template.fontFace), m_template.fontPoints);
    setFont(dialogFont.font);
    m_base = dialogFont.base;
    setWindowTitle(QString::fromUtf8(m_template.caption));
    setFixedSize(dluToPixels(m_base, m_template.cx, m_template.cy));
    setSizeGripEnabled(false);

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_template.style & DsSysMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_template.style & DsMinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);

    std::vector<QWidget*> underneath;
    std::vector<QWidget*> created;
    for (const ControlTemplate& c : m_template.controls) {
        const QString text = QString::fromUtf8(c.text);
        QWidget* w = nullptr;
        switch (c.kind) {
        case Kind::PushButton:
        case Kind::DefPushButton: {
            auto* b = new QPushButton(text, this);
            b->setAutoDefault(false);
            b->setDefault(c.kind == Kind::DefPushButton);
            b->setFlat(c.style & Flat);
            w = b;
            break;
        }
        case Kind::PushLikeCheckBox: {
            auto* b = new QPushButton(text, this);
            b->setCheckable(true);
            b->setAutoDefault(false);
            w = b;
            break;
        }
        case Kind::AutoCheckBox:
            w = new QCheckBox(text, this);
            break;
        case Kind::AutoRadio:
            w = new QRadioButton(text, this);
            break;
        case Kind::GroupBox:
            w = new QGroupBox(text, this);
            w->setFocusPolicy(Qt::NoFocus);
            underneath.push_back(w);
            break;
        case Kind::Label: {
            auto* l = new QLabel(text, this);
            l->setAlignment(Qt::AlignTop | (c.style & Centre ? Qt::AlignHCenter : c.style & Right ? Qt::AlignRight : Qt::AlignLeft));
            // A one-line label keeps its text whole even where the substitute face runs a little wider.
            l->setWordWrap(c.cy >= 16);
            w = l;
            break;
        }
        case Kind::Icon: {
            auto* l = new QLabel(this);
            const QRect r = dluToPixels(m_base, c.x, c.y, c.cx, c.cy);
            l->setPixmap(QApplication::windowIcon().pixmap(qMin(r.width(), r.height())));
            w = l;
            break;
        }
        case Kind::IpAddress:
            w = new IpAddressEdit(this);
            break;
        case Kind::Edit:
            if (c.style & Multiline) {
                auto* e = new TextEdit(this);
                e->setReadOnly(c.style & ReadOnly);
                e->setWantReturn(c.style & WantReturn);
                const bool noWrap = c.style & (HScroll | NoWrap);
                e->setLineWrapMode(noWrap ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
                e->setVerticalScrollBarPolicy(c.style & VScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
                e->setHorizontalScrollBarPolicy(c.style & HScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
                w = e;
            } else {
                auto* e = new QLineEdit(this);
                e->setReadOnly(c.style & ReadOnly);
                e->setAlignment(Qt::AlignVCenter | (c.style & Centre ? Qt::AlignHCenter : c.style & Right ? Qt::AlignRight : Qt::AlignLeft));
                e->setMaxLength(32767);
                if (c.style & Digits)
                    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
                w = e;
            }
            break;
        }
        QRect rect = dluToPixels(m_base, c.x, c.y, c.cx, c.cy);
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && c.kind == Kind::Label) {
            const int needed = l->sizeHint().width();
            if (needed > rect.width()) {
                if (c.style & Centre)
                    rect.adjust(-(needed - rect.width()) / 2, 0, (needed - rect.width() + 1) / 2, 0);
                else if (c.style & Right)
                    rect.setLeft(rect.right() - needed + 1);
                else
                    rect.setWidth(needed);
            }
        }
        w->setGeometry(rect);
        const QString idText = QString::number(c.id);
        w->setObjectName(c.id == kStatic ? QString() : idText);
        w->setAccessibleDescription(idText);
        const bool tabStop = c.kind == Kind::Label || c.kind == Kind::GroupBox || c.kind == Kind::Icon
                                 ? (c.style & TabStop)
                                 : !(c.style & NoTabStop);
        if (!tabStop && c.kind != Kind::Label && c.kind != Kind::GroupBox && c.kind != Kind::Icon)
            w->setFocusPolicy(Qt::ClickFocus);
        if (c.style & Disabled)
            w->setEnabled(false);
        if (c.id != kStatic)
            m_items.emplace(c.id, w);
        created.push_back(w);
    }
    // Read in template order, before the restacking below reorders the children.
    nameFieldsByLabels(this);
    // The platform stacks a template's controls with the first on top; group boxes, listed after what they
    // frame, so end up underneath. Raising from the last to the first gives the same stacking.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        (*it)->raise();
    for (QWidget* w : underneath)
        w->lower();

    if (m_template.style & DsSysMenu) {
        m_sysMenu.appendItem(ScRestore, tr("&Restore"));
        m_sysMenu.appendItem(ScMove, tr("&Move"));
        m_sysMenu.appendItem(ScSize, tr("&Size"));
        m_sysMenu.appendItem(ScMinimize, tr("Mi&nimize"));
        m_sysMenu.appendItem(ScMaximize, tr("Ma&ximize"));
        m_sysMenu.appendSeparator();
        m_sysMenu.appendItem(ScClose, tr("&Close\tAlt+F4"));
        // A dialog is never sized or maximised, and is restored only when minimised.
        m_sysMenu.greyPosition(0);
        m_sysMenu.greyPosition(2);
        m_sysMenu.greyPosition(3, !(m_template.style & DsMinimizeBox));
        m_sysMenu.greyPosition(4);
        m_sysMenu.m_menu = new QMenu(this);
        m_sysMenu.m_menu->setObjectName(QStringLiteral("systemmenu"));
    }
    // Alt+Space belongs to the window whatever control has the focus: a shortcut is taken before the
    // focused control sees the key, so an edit types no blank and a button is not pressed.
    auto* windowMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    windowMenuKey->setContext(Qt::WindowShortcut);
    connect(windowMenuKey, &QShortcut::activated, this, [this] { showSystemMenu(mapToGlobal(QPoint(0, 0))); });

    // The OK and Cancel commands of buttons 1 and 2 unless the event table takes them.
    for (int id : {IDOK, IDCANCEL}) {
        auto it = m_items.find(id);
        if (it == m_items.end())
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(it->second))
            connect(b, &QAbstractButton::clicked, this, [this, id] {
                for (const auto& route : m_routes)
                    if (std::get<0>(route) == id && std::get<1>(route) == Event::Clicked)
                        return;
                if (id == IDOK)
                    OnOK();
                else
                    OnCancel();
            });
    }
}

void Dialog::wrongControl(int id) const
{
    qFatal("dialog %d: control %d is missing or of another kind", m_template.id, id);
    std::abort();
}

void Dialog::addRoute(int id, Event event, std::function<void()> handler)
{
    QWidget* w = item(id);
    const bool first = std::none_of(m_routes.begin(), m_routes.end(), [&](const auto& r) {
        return std::get<0>(r) == id && std::get<1>(r) == event;
    });
    m_routes.emplace_back(id, event, std::move(handler));
    if (!first)
        return;
    if (event == Event::Clicked) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        if (!b)
            wrongControl(id);
        connect(b, &QAbstractButton::clicked, this, [this, id] { dispatch(id, Event::Clicked); });
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        connect(e, &QLineEdit::textChanged, this, [this, id] { dispatch(id, Event::TextChanged); });
    } else if (auto* t = qobject_cast<TextEdit*>(w)) {
        connect(t, &QPlainTextEdit::textChanged, this, [this, id] { dispatch(id, Event::TextChanged); });
    } else if (auto* ip = qobject_cast<IpAddressEdit*>(w)) {
        connect(ip, &IpAddressEdit::changed, this, [this, id] { dispatch(id, Event::TextChanged); });
    } else {
        wrongControl(id);
    }
}

void Dialog::dispatch(int id, Event event)
{
    if (m_lockout)
        return;
    for (const auto& route : m_routes)
        if (std::get<0>(route) == id && std::get<1>(route) == event) {
            std::get<2>(route)();
            return; // the first entry of the table wins, as in the platform's routing
        }
}

std::vector<std::pair<int, Event>> Dialog::routedEvents() const
{
    std::vector<std::pair<int, Event>> events;
    for (const auto& route : m_routes)
        events.emplace_back(std::get<0>(route), std::get<1>(route));
    return events;
}

QWidget* Dialog::item(int id) const
{
    auto it = m_items.find(id);
    if (it == m_items.end())
        wrongControl(id);
    return it->second;
}

QString Dialog::text(int id) const
{
    return widgetText(item(id));
}

void Dialog::setText(int id, const QString& text)
{
    QWidget* w = item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // The platform's text limit applies to typing, not to the program's own writes.
        if (text.size() > e->maxLength()) {
            const int limit = e->maxLength();
            e->setMaxLength(text.size());
            e->setProperty("typedLimit", limit);
        }
        e->setText(text);
        e->setCursorPosition(0);
        return;
    }
    setWidgetText(w, text);
}

void Dialog::enable(int id, bool enabled)
{
    item(id)->setEnabled(enabled);
}

bool Dialog::isEnabled(int id) const
{
    return item(id)->isEnabled();
}

void Dialog::setCheck(int id, bool checked)
{
    auto* b = qobject_cast<QAbstractButton*>(item(id));
    if (!b)
        wrongControl(id);
    b->setChecked(checked);
}

bool Dialog::isChecked(int id) const
{
    auto* b = qobject_cast<QAbstractButton*>(item(id));
    if (!b)
        wrongControl(id);
    return b->isChecked();
}

void Dialog::focus(int id)
{
    item(id)->setFocus(Qt::OtherFocusReason);
}

void Dialog::selectAll(int id)
{
    QWidget* w = item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    else if (auto* t = qobject_cast<TextEdit*>(w))
        t->selectAll();
}

void Dialog::limitText(int id, int maxChars)
{
    QWidget* w = item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text().size() > maxChars)
            e->setProperty("typedLimit", maxChars); // keep the longer text the program wrote
        else
            e->setMaxLength(maxChars);
    } else if (auto* t = qobject_cast<TextEdit*>(w)) {
        t->setLimit(maxChars);
    }
}

int Dialog::textLimit(int id) const
{
    QWidget* w = item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        const QVariant typed = e->property("typedLimit");
        return typed.isValid() ? typed.toInt() : e->maxLength();
    }
    if (auto* t = qobject_cast<TextEdit*>(w))
        return t->limit();
    return 0;
}

bool Dialog::UpdateData(bool save)
{
    const bool wasLocked = m_lockout;
    m_lockout = true;
    DataExchange dx(*this, save);
    DoDataExchange(dx);
    m_lockout = wasLocked;
    return !dx.failed();
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void Dialog::OnSysCommand(unsigned id)
{
    switch (id & 0xFFF0) {
    case ScClose:
        OnCancel();
        break;
    case ScMinimize:
        showMinimized();
        break;
    case ScRestore:
        showNormal();
        break;
    case ScMove:
        if (windowHandle())
            windowHandle()->startSystemMove();
        break;
    default:
        break;
    }
}

void Dialog::initialise()
{
    if (m_initialised)
        return;
    m_initialised = true;
    if (OnInitDialog()) {
        for (const ControlTemplate& c : m_template.controls) {
            if (c.id == kStatic)
                continue;
            QWidget* w = m_items[c.id];
            if (w->isEnabled() && w->focusPolicy() & Qt::TabFocus) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

int Dialog::DoModal()
{
    initialise();
    if (m_ending)
        return result();
    return exec();
}

bool Dialog::Create()
{
    initialise();
    if (!(m_template.style & DsHidden) && !m_ending) {
        show();
        activateWindow();
    }
    return true;
}

void Dialog::EndDialog(int result)
{
    m_ending = true;
    setResult(result);
    QDialog::done(result);
}

void Dialog::showSystemMenu(const QPoint& globalPos)
{
    QMenu* menu = m_sysMenu.m_menu;
    if (!menu)
        return;
    menu->clear();
    for (int i = 0; i < m_sysMenu.count(); ++i) {
        const unsigned id = m_sysMenu.idAt(i);
        if (!id) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(m_sysMenu.textAt(i).section(QLatin1Char('\t'), 0, 0));
        const QString shortcut = m_sysMenu.textAt(i).section(QLatin1Char('\t'), 1);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        action->setEnabled(!(m_sysMenu.isGreyed(i) || (i == 0 && isMinimized() && false)));
        if (i == 0 && isMinimized())
            action->setEnabled(true);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnSysCommand(id); });
    }
    menu->popup(globalPos);
}

void Dialog::keyPressEvent(QKeyEvent* e)
{
    // The shortcut above serves the active window; a key given to the window itself before it is
    // active gets the same menu.
    if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
        showSystemMenu(mapToGlobal(QPoint(0, 0)));
        return;
    }
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        OnCancel();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && !(e->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        clickDefaultButton();
        return;
    }
    QDialog::keyPressEvent(e);
}

void Dialog::clickDefaultButton()
{
    // A focused push button takes Enter itself; otherwise the template's default button, else OK.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && !focused->isCheckable() && focused->isEnabled()) {
        focused->click();
        return;
    }
    for (const ControlTemplate& c : m_template.controls) {
        if (c.kind != Kind::DefPushButton)
            continue;
        auto* b = qobject_cast<QPushButton*>(m_items[c.id]);
        if (b && b->isEnabled() && b->isVisible())
            b->click();
        return;
    }
    OnOK();
}

void Dialog::mousePressEvent(QMouseEvent* e)
{
    QDialog::mousePressEvent(e);
}

void Dialog::contextMenuEvent(QContextMenuEvent* e)
{
    // Labels and group boxes let clicks through to the dialog, as the platform's static controls do.
    QWidget* child = childAt(e->pos());
    if (!child || qobject_cast<QLabel*>(child) || qobject_cast<QGroupBox*>(child)) {
        showSystemMenu(e->globalPos());
        e->accept();
        return;
    }
    QDialog::contextMenuEvent(e);
}

void Dialog::closeEvent(QCloseEvent* e)
{
    if (m_ending) {
        QDialog::closeEvent(e);
        return;
    }
    // The close box is the Cancel command.
    e->ignore();
    OnCancel();
}

void Dialog::reject()
{
    if (m_ending)
        QDialog::reject();
    else
        OnCancel();
}

void Dialog::accept()
{
    if (m_ending)
        QDialog::accept();
    else
        OnOK();
}

bool Dialog::eventFilter(QObject* watched, QEvent* e)
{
    return QDialog::eventFilter(watched, e);
}

} // namespace ui
