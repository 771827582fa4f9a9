#include "platform/ui/form.h"

#include "platform/ui/accessible.h"
#include "platform/ui/dialogtemplate.h"
#include "platform/ui/fonts.h"
#include "platform/ui/style.h"
#include "platform/ui/widgettext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabBar>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

QColor rgb(std::uint32_t value)
{
    return QColor(int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF));
}

QRect twipsRect(const FormControl& c)
{
    return {twipsToPixels(c.left), twipsToPixels(c.top), twipsToPixels(c.width), twipsToPixels(c.height)};
}

void paint(QWidget* w, std::uint32_t back, std::uint32_t fore)
{
    QPalette pal = w->palette();
    if (back != kNoColor) {
        pal.setColor(QPalette::Window, rgb(back));
        pal.setColor(QPalette::Button, rgb(back));
        w->setAutoFillBackground(true);
    }
    if (fore != kNoColor) {
        pal.setColor(QPalette::WindowText, rgb(fore));
        pal.setColor(QPalette::ButtonText, rgb(fore));
        pal.setColor(QPalette::Text, rgb(fore));
    }
    w->setPalette(pal);
}

// The strip of the tab control: its tabs share the control's whole width equally, the way the
// panel's tab control was drawn (one row, every tab as wide as the others, whatever its caption).
class FormTabBar : public QTabBar {
public:
    explicit FormTabBar(QWidget* control)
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

// The tab control; it knows where its pages will lie before it is first laid out, which happens only
// once it is shown.
class FormTabs : public QTabWidget {
public:
    explicit FormTabs(QWidget* parent)
        : QTabWidget(parent)
    {
        setTabBar(new FormTabBar(this));
    }
    QPoint pageCorner() const
    {
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).topLeft();
    }
    // Next or previous page, round the end.
    void step(int by)
    {
        if (count() > 1)
            setCurrentIndex((currentIndex() + by + count()) % count());
    }
};

} // namespace

Form::Form(const FormTemplate& tmpl, QWidget* parent)
    : QWidget(parent)
    , m_template(tmpl)
{
    usePlatformStyle();
    useAccessibility();
    setWindowTitle(QString::fromUtf8(tmpl.caption));
    setObjectName(QString::fromUtf8(tmpl.name));
    setAccessibleDescription(objectName());
    setFixedSize(twipsToPixels(tmpl.width), twipsToPixels(tmpl.height));
    if (tmpl.font.face)
        setFont(templateFont(QString::fromUtf8(tmpl.font.face), tmpl.font.points, tmpl.font.bold));
    paint(this, tmpl.backColor, kNoColor);

    for (const FormControl& c : tmpl.controls) {
        const QString name = QString::fromUtf8(c.name);
        const QString caption = QString::fromUtf8(c.caption ? c.caption : "");
        QWidget* parentWidget = this;
        QPoint offset;
        if (c.container && *c.container) {
            QWidget* container = item(QString::fromUtf8(c.container));
            if (auto* tabs = dynamic_cast<FormTabs*>(container)) {
                // Children of the tab control are placed relative to the whole control, tab strip included.
                parentWidget = tabs->widget(c.tab);
                if (!parentWidget)
                    wrongControl(name);
                offset = -tabs->pageCorner();
            } else {
                parentWidget = container;
            }
        }
        QWidget* w = nullptr;
        switch (c.kind) {
        case FormKind::Frame:
            w = new QGroupBox(caption, parentWidget);
            break;
        case FormKind::OptionButton: {
            auto* b = new QRadioButton(caption, parentWidget);
            b->setChecked(c.value);
            w = b;
            break;
        }
        case FormKind::Label: {
            auto* l = new QLabel(caption, parentWidget);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignTop | (c.style & Centre ? Qt::AlignHCenter : c.style & Right ? Qt::AlignRight : Qt::AlignLeft));
            w = l;
            break;
        }
        case FormKind::TextBox: {
            auto* e = new QLineEdit(caption, parentWidget);
            e->setAlignment(Qt::AlignVCenter | (c.style & Centre ? Qt::AlignHCenter : c.style & Right ? Qt::AlignRight : Qt::AlignLeft));
            e->setReadOnly(c.style & ReadOnly);
            if (c.maxLength > 0)
                e->setMaxLength(c.maxLength);
            w = e;
            break;
        }
        case FormKind::CommandButton: {
            auto* b = new QPushButton(caption, parentWidget);
            b->setAutoDefault(false);
            w = b;
            break;
        }
        case FormKind::TabControl: {
            auto* tabs = new FormTabs(parentWidget);
            for (const QString& page : caption.split(QLatin1Char('|'))) {
                auto* pageWidget = new QWidget;
                pageWidget->setObjectName(name + QLatin1Char('.') + QString::number(tabs->count()));
                tabs->addTab(pageWidget, page);
            }
            tabs->setDocumentMode(false);
            w = tabs;
            break;
        }
        case FormKind::Line: {
            auto* line = new QFrame(parentWidget);
            line->setFrameShape(c.width <= c.height ? QFrame::VLine : QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            w = line;
            break;
        }
        }
        if (c.font.face)
            w->setFont(templateFont(QString::fromUtf8(c.font.face), c.font.points, c.font.bold));
        paint(w, c.backColor, c.foreColor);
        QRect r = twipsRect(c);
        r.translate(offset);
        w->setGeometry(r);
        if (c.style & Disabled)
            w->setEnabled(false);
        w->setObjectName(name);
        w->setAccessibleDescription(name);
        if (!m_items.emplace(name, w).second)
            wrongControl(name);
    }
    nameFieldsByLabels(this);
    addTabKeys();
}

void Form::addTabKeys()
{
    // The tab control's keys: Ctrl+Tab and Ctrl+PgDn for the next page, Ctrl+Shift+Tab and Ctrl+PgUp
    // for the previous one, round the end. They work from anywhere in the window; with more than one
    // tab control, the one that holds the focus turns.
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    if (std::none_of(m_items.begin(), m_items.end(), [](const auto& named) { return dynamic_cast<FormTabs*>(named.second); }))
        return;
    for (const auto& [sequence, by] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, by = by] {
            FormTabs* target = nullptr;
            for (const FormControl& c : m_template.controls) {
                auto* tabs = dynamic_cast<FormTabs*>(item(QString::fromUtf8(c.name)));
                if (!tabs)
                    continue;
                if (!target)
                    target = tabs;
                const QWidget* focused = QApplication::focusWidget();
                if (focused && tabs->isAncestorOf(focused)) {
                    target = tabs;
                    break;
                }
            }
            target->step(by);
        });
    }
}

void Form::wrongControl(const QString& name) const
{
    qFatal("form %s: control %s is missing, repeated or of another kind", m_template.name, qPrintable(name));
    std::abort();
}

QWidget* Form::item(const QString& name) const
{
    auto it = m_items.find(name);
    if (it == m_items.end())
        wrongControl(name);
    return it->second;
}

QString Form::text(const QString& name) const
{
    return widgetText(item(name));
}

void Form::setText(const QString& name, const QString& text)
{
    setWidgetText(item(name), text);
}

void Form::enable(const QString& name, bool enabled)
{
    item(name)->setEnabled(enabled);
}

bool Form::value(const QString& name) const
{
    return control<QAbstractButton>(name)->isChecked();
}

void Form::setValue(const QString& name, bool selected)
{
    control<QAbstractButton>(name)->setChecked(selected);
}

void Form::focus(const QString& name)
{
    item(name)->setFocus(Qt::OtherFocusReason);
}

int Form::currentTab(const QString& tabControl) const
{
    return control<QTabWidget>(tabControl)->currentIndex();
}

void Form::setCurrentTab(const QString& tabControl, int page)
{
    control<QTabWidget>(tabControl)->setCurrentIndex(page);
}

void Form::doEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::vector<std::pair<QString, FormEvent>> Form::routedEvents() const
{
    std::vector<std::pair<QString, FormEvent>> events;
    for (const auto& route : m_routes)
        events.emplace_back(std::get<0>(route), std::get<1>(route));
    return events;
}

void Form::addRoute(const QString& name, FormEvent event, std::function<void()> handler)
{
    QWidget* w = item(name);
    const size_t index = m_routes.size();
    m_routes.emplace_back(name, event, std::move(handler));
    auto run = [this, index] { std::get<2>(m_routes[index])(); };
    switch (event) {
    case FormEvent::Click:
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            connect(b, &QAbstractButton::clicked, this, run);
        else
            wrongControl(name);
        break;
    case FormEvent::Change:
        if (auto* e = qobject_cast<QLineEdit*>(w))
            connect(e, &QLineEdit::textChanged, this, run);
        else
            wrongControl(name);
        break;
    case FormEvent::LostFocus:
        w->installEventFilter(this);
        break;
    }
}

bool Form::eventFilter(QObject* watched, QEvent* e)
{
    // Leaving a control for another one of the form counts; the window losing activation does not.
    if (e->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason
        && static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) {
        const QString name = watched->objectName();
        for (const auto& route : m_routes)
            if (std::get<0>(route) == name && std::get<1>(route) == FormEvent::LostFocus)
                std::get<2>(route)();
    }
    return QWidget::eventFilter(watched, e);
}

void Form::showEvent(QShowEvent* e)
{
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
    QWidget::showEvent(e);
}

void Form::closeEvent(QCloseEvent* e)
{
    Form_Unload();
    QWidget::closeEvent(e);
}

} // namespace ui
