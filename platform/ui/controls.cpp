#include "platform/ui/controls.h"

#include "platform/ui/ipaddress.h"
#include "platform/ui/textedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

// The strip of the tab control: its tabs share the control's whole width equally, the way the
// panel's tab control was drawn (one row, every tab as wide as the others, whatever its caption).
class TabStrip : public QTabBar {
public:
    explicit TabStrip(QWidget* control)
        : QTabBar(control)
        , m_control(control)
    {
        setExpanding(false);
        setUsesScrollButtons(false);
        setElideMode(Qt::ElideRight);
        setDrawBase(true);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        const int tabs = count();
        if (tabs > 0) {
            // What does not divide evenly goes to the last tab, so the strip ends at the control's edge.
            const int width = m_control->width();
            size.setWidth(width / tabs + (index == tabs - 1 ? width % tabs : 0));
        }
        return size;
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

private:
    QWidget* m_control;
};

Qt::Alignment horizontalAlignment(std::uint32_t style)
{
    return style & Centre ? Qt::AlignHCenter : style & Right ? Qt::AlignRight : Qt::AlignLeft;
}

QWidget* makeWidget(const ControlSpec& c, QWidget* parent)
{
    switch (c.kind) {
    case Kind::PushButton:
    case Kind::DefPushButton: {
        auto* b = new QPushButton(c.text, parent);
        b->setAutoDefault(false);
        b->setDefault(c.kind == Kind::DefPushButton);
        b->setFlat(c.style & Flat);
        return b;
    }
    case Kind::PushLikeCheckBox: {
        auto* b = new QPushButton(c.text, parent);
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setChecked(c.checked);
        return b;
    }
    case Kind::AutoCheckBox: {
        auto* b = new QCheckBox(c.text, parent);
        b->setChecked(c.checked);
        return b;
    }
    case Kind::AutoRadio: {
        auto* b = new QRadioButton(c.text, parent);
        b->setChecked(c.checked);
        return b;
    }
    case Kind::GroupBox: {
        auto* g = new QGroupBox(c.text, parent);
        g->setFocusPolicy(Qt::NoFocus);
        return g;
    }
    case Kind::Label: {
        auto* l = new QLabel(c.text, parent);
        l->setAlignment(Qt::AlignTop | horizontalAlignment(c.style));
        l->setWordWrap(!(c.style & NoWrap));
        return l;
    }
    case Kind::Icon: {
        auto* l = new QLabel(parent);
        l->setPixmap(QApplication::windowIcon().pixmap(qMin(c.rect.width(), c.rect.height())));
        return l;
    }
    case Kind::IpAddress:
        return new IpAddressEdit(parent);
    case Kind::Edit:
        if (c.style & Multiline) {
            auto* e = new TextEdit(parent);
            e->setReadOnly(c.style & ReadOnly);
            e->setWantReturn(c.style & WantReturn);
            const bool noWrap = c.style & (HScroll | NoWrap);
            e->setLineWrapMode(noWrap ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            e->setVerticalScrollBarPolicy(c.style & VScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy(c.style & HScroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            if (!c.text.isEmpty())
                e->setWindowText(c.text);
            return e;
        } else {
            auto* e = new QLineEdit(parent);
            e->setReadOnly(c.style & ReadOnly);
            e->setAlignment(Qt::AlignVCenter | horizontalAlignment(c.style));
            e->setMaxLength(c.maxLength > 0 ? c.maxLength : 32767);
            if (c.style & Digits)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
            e->setText(c.text);
            return e;
        }
    case Kind::TabControl: {
        auto* tabs = new TabControl(parent);
        for (const QString& page : c.text.split(QLatin1Char('|'))) {
            auto* pageWidget = new QWidget;
            pageWidget->setObjectName(c.name + QLatin1Char('.') + QString::number(tabs->count()));
            tabs->addTab(pageWidget, page);
        }
        tabs->setDocumentMode(false);
        return tabs;
    }
    case Kind::Line: {
        auto* line = new QFrame(parent);
        line->setFrameShape(c.rect.width() <= c.rect.height() ? QFrame::VLine : QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        return line;
    }
    }
    std::abort();
}

} // namespace

QWidget* createControl(const ControlSpec& c, QWidget* parent)
{
    QWidget* w = makeWidget(c, parent);
    QRect rect = c.rect;
    if (auto* l = qobject_cast<QLabel*>(w); l && c.kind == Kind::Label && !l->wordWrap()) {
        // A one-line label keeps its text whole even where the substitute face runs a little wider.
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
    w->setObjectName(c.name);
    w->setAccessibleDescription(c.description);
    // Labels, group boxes and icons are no tab stops unless asked; other controls are unless told not.
    const bool passive = c.kind == Kind::Label || c.kind == Kind::GroupBox || c.kind == Kind::Icon;
    if (!passive && (c.style & NoTabStop))
        w->setFocusPolicy(Qt::ClickFocus);
    if (c.style & Disabled)
        w->setEnabled(false);
    return w;
}

// ---------------------------------------------------------------------------------------------
// Tab control

TabControl::TabControl(QWidget* parent)
    : QTabWidget(parent)
{
    setTabBar(new TabStrip(this));
}

QPoint TabControl::pageCorner() const
{
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).topLeft();
}

void TabControl::step(int by)
{
    if (count() > 1)
        setCurrentIndex((currentIndex() + by + count()) % count());
}

// ---------------------------------------------------------------------------------------------
// Event table

bool EventTable::route(QWidget* control, Event event, std::function<void()> handler)
{
    const bool first = !isRouted(control, event);
    if (first) {
        auto run = [this, control, event] { dispatch(control, event); };
        switch (event) {
        case Event::Clicked:
            if (auto* b = qobject_cast<QAbstractButton*>(control))
                connect(b, &QAbstractButton::clicked, this, run);
            else
                return false;
            break;
        case Event::TextChanged:
            if (auto* e = qobject_cast<QLineEdit*>(control))
                connect(e, &QLineEdit::textChanged, this, run);
            else if (auto* t = qobject_cast<TextEdit*>(control))
                connect(t, &QPlainTextEdit::textChanged, this, run);
            else if (auto* ip = qobject_cast<IpAddressEdit*>(control))
                connect(ip, &IpAddressEdit::changed, this, run);
            else
                return false;
            break;
        case Event::LostFocus:
            control->installEventFilter(this);
            break;
        }
    }
    m_routes.push_back({control, event, std::move(handler)});
    return true;
}

bool EventTable::isRouted(const QWidget* control, Event event) const
{
    return std::any_of(m_routes.begin(), m_routes.end(),
                       [&](const Route& r) { return r.control == control && r.event == event; });
}

std::vector<std::pair<QWidget*, Event>> EventTable::routes() const
{
    std::vector<std::pair<QWidget*, Event>> routes;
    for (const Route& r : m_routes)
        routes.emplace_back(r.control, r.event);
    return routes;
}

void EventTable::dispatch(QWidget* control, Event event)
{
    if (m_locked)
        return;
    for (const Route& r : m_routes)
        if (r.control == control && r.event == event) {
            r.handler();
            return; // the first entry of the table wins, as in the platform's message routing
        }
}

bool EventTable::eventFilter(QObject* watched, QEvent* e)
{
    // Leaving a control for another one of the window counts; the window losing activation does not.
    if (e->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            dispatch(static_cast<QWidget*>(watched), Event::LostFocus);
    }
    return QObject::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Verbs

QString controlText(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* t = qobject_cast<const TextEdit*>(w))
        return t->windowText();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* ip = qobject_cast<const IpAddressEdit*>(w))
        return QString::fromStdString(ip->address().toString());
    return QString();
}

void setControlText(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // The platform's text limit applies to typing, not to the program's own writes.
        if (text.size() > e->maxLength()) {
            const int limit = e->maxLength();
            e->setMaxLength(text.size());
            e->setProperty("typedLimit", limit);
        }
        e->setText(text);
        e->setCursorPosition(0);
    } else if (auto* t = qobject_cast<TextEdit*>(w)) {
        t->setWindowText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    }
}

void selectControlText(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    else if (auto* t = qobject_cast<TextEdit*>(w))
        t->selectAll();
}

void limitControlText(QWidget* w, int maxChars)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text().size() > maxChars)
            e->setProperty("typedLimit", maxChars); // keep the longer text the program wrote
        else
            e->setMaxLength(maxChars);
    } else if (auto* t = qobject_cast<TextEdit*>(w)) {
        t->setLimit(maxChars);
    }
}

int controlTextLimit(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        const QVariant typed = e->property("typedLimit");
        return typed.isValid() ? typed.toInt() : e->maxLength();
    }
    if (auto* t = qobject_cast<const TextEdit*>(w))
        return t->limit();
    return 0;
}

void wrongControl(const QString& owner, const QString& key)
{
    qFatal("%s: control %s is missing, repeated or of another kind", qPrintable(owner), qPrintable(key));
    std::abort();
}

} // namespace ui
