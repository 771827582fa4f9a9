#include "platform/ui/ipaddress.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <optional>

namespace ui {

namespace {

// A dotted address as a user pastes it: blanks around it allowed, and a number above 255 fills its
// field with 255, as leaving a field does.
std::optional<net::Ipv4Address> pastedAddress(const QString& text)
{
    const auto isBlank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    const auto numbers = net::Ipv4Address::dottedNumbers(text.sliced(begin, end - begin).toStdString());
    if (!numbers)
        return std::nullopt;
    net::Ipv4Address address;
    for (std::size_t i = 0; i < numbers->size(); ++i)
        address.octets[i] = static_cast<std::uint8_t>(std::min((*numbers)[i], 255u));
    return address;
}

// Whether Tab may stop at the widget, as the window's own focus chain decides it.
bool isTabStop(const QWidget* w, const QWidget* window)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled()
           && w->isVisibleTo(window) && w->window() == window;
}

} // namespace

// One field of the address: digits only, at most 3, values above 255 become 255 when the field is left.
// Only the first field is a tab stop, so the control is one stop in the window's tab order; the
// others are reached by typing, by the arrows or by a click.
class IpAddressEdit::OctetEdit : public QLineEdit {
public:
    OctetEdit(IpAddressEdit* control, int index) : QLineEdit(control), m_control(control), m_index(index) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->matches(QKeySequence::Paste)) {
            pasteText(QApplication::clipboard()->text());
            return;
        }
        OctetEdit* next = m_control->octet(m_index + 1);
        OctetEdit* previous = m_control->octet(m_index - 1);
        const QString typed = e->text();
        if ((typed == QLatin1String(".") || e->key() == Qt::Key_Space) && next) {
            if (!text().isEmpty())
                next->enter(false);
            return;
        }
        if (e->key() == Qt::Key_Backspace && text().isEmpty() && previous) {
            previous->enter(true);
            return;
        }
        if (e->key() == Qt::Key_Right && e->modifiers() == Qt::NoModifier && cursorPosition() == text().size()
            && !hasSelectedText() && next) {
            next->setFocus(Qt::OtherFocusReason);
            next->setCursorPosition(0);
            return;
        }
        if (e->key() == Qt::Key_Left && e->modifiers() == Qt::NoModifier && cursorPosition() == 0 && !hasSelectedText()
            && previous) {
            previous->enter(true);
            return;
        }
        const bool digit = typed.size() == 1 && typed.at(0).isDigit();
        if (digit && text().size() == 3 && !hasSelectedText() && next) {
            // A fourth digit belongs to the next field.
            next->enter(false);
            QKeyEvent copy(e->type(), e->key(), e->modifiers(), typed);
            QApplication::sendEvent(next, &copy);
            return;
        }
        QLineEdit::keyPressEvent(e);
        if (digit && text().size() == 3 && cursorPosition() == 3 && next)
            next->enter(false);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu's Paste goes the same way as the key: a dotted address fills the whole control.
        if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
            paste->disconnect();
            connect(paste, &QAction::triggered, this, [this] { pasteText(QApplication::clipboard()->text()); });
        }
        menu->popup(e->globalPos());
    }

    void focusOutEvent(QFocusEvent* e) override
    {
        if (text().toInt() > 255)
            setText(QStringLiteral("255"));
        QLineEdit::focusOutEvent(e);
        m_control->update(); // the frame shows the focus of the whole control
    }

    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        m_control->update();
    }

    // Tab leaves the control from any field; Shift+Tab from any field goes to the tab stop before it.
    bool focusNextPrevChild(bool nextChild) override
    {
        if (nextChild || m_index == 0)
            return QLineEdit::focusNextPrevChild(nextChild);
        const QWidget* window = this->window();
        for (QWidget* w = m_control->previousInFocusChain(); w && w != m_control; w = w->previousInFocusChain()) {
            if (!m_control->isAncestorOf(w) && isTabStop(w, window)) {
                w->setFocus(Qt::BacktabFocusReason);
                return true;
            }
        }
        return QLineEdit::focusNextPrevChild(nextChild);
    }

public:
    // Gives this field the focus: all of it selected, or the cursor at its end.
    void enter(bool atEnd)
    {
        setFocus(Qt::OtherFocusReason);
        if (atEnd)
            end(false);
        else
            selectAll();
    }

    void pasteText(const QString& clip)
    {
        if (isReadOnly())
            return;
        if (const auto address = pastedAddress(clip)) {
            m_control->setAddress(*address);
            m_control->octet(3)->enter(true);
            return;
        }
        // Anything else goes in as the field's own paste does: digits that fit, or nothing.
        insert(clip.trimmed());
    }

private:
    IpAddressEdit* m_control;
    int m_index;
};

IpAddressEdit::IpAddressEdit(QWidget* parent)
    : QWidget(parent)
{
    // The control draws the frame of an edit around its four fields (see paintEvent).
    const int frame = frameWidth();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(frame + 1, frame, frame + 1, frame);
    layout->setSpacing(0);
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        auto* field = new OctetEdit(this, i);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setAccessibleName(QStringLiteral("octet %1").arg(i + 1));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(validator);
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        connect(field, &QLineEdit::textChanged, this, &IpAddressEdit::changed);
        layout->addWidget(field, 1);
        if (i < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        m_fields[static_cast<size_t>(i)] = field;
    }
    // The control is one tab stop: focus given to it lands in its first field.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_fields[0]);
}

int IpAddressEdit::frameWidth() const
{
    QStyleOptionFrame opt;
    opt.initFrom(this);
    return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
}

void IpAddressEdit::paintEvent(QPaintEvent*)
{
    // The same panel a line edit with a border draws, so the control looks like the edits beside it.
    QPainter p(this);
    QStyleOptionFrame panel;
    panel.initFrom(this);
    panel.rect = rect();
    panel.lineWidth = frameWidth();
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    bool focused = false;
    for (QLineEdit* field : m_fields)
        focused = focused || field->hasFocus();
    if (focused)
        panel.state |= QStyle::State_HasFocus;
    else
        panel.state &= ~QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
}

IpAddressEdit::OctetEdit* IpAddressEdit::octet(int index) const
{
    if (index < 0 || index > 3)
        return nullptr;
    return static_cast<OctetEdit*>(m_fields[static_cast<size_t>(index)]);
}

net::Ipv4Address IpAddressEdit::address() const
{
    net::Ipv4Address address;
    for (size_t i = 0; i < 4; ++i)
        address.octets[i] = static_cast<std::uint8_t>(qBound(0, m_fields[i]->text().toInt(), 255));
    return address;
}

void IpAddressEdit::setAddress(const net::Ipv4Address& address)
{
    for (size_t i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(address.octets[i]));
}

void IpAddressEdit::clear()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

bool IpAddressEdit::isBlank() const
{
    for (QLineEdit* field : m_fields)
        if (!field->text().isEmpty())
            return false;
    return true;
}

QLineEdit* IpAddressEdit::field(int index) const
{
    return m_fields.at(static_cast<size_t>(index));
}

} // namespace ui
