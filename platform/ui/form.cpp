#include "platform/ui/form.h"

#include "platform/ui/accessible.h"
#include "platform/ui/fonts.h"
#include "platform/ui/style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>
#include <algorithm>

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

// The form's own kinds as the control factory makes them.
Kind controlKind(FormKind kind)
{
    switch (kind) {
    case FormKind::Frame:
        return Kind::GroupBox;
    case FormKind::OptionButton:
        return Kind::AutoRadio;
    case FormKind::Label:
        return Kind::Label;
    case FormKind::TextBox:
        return Kind::Edit;
    case FormKind::CommandButton:
        return Kind::PushButton;
    case FormKind::TabControl:
        return Kind::TabControl;
    case FormKind::Line:
        return Kind::Line;
    }
    return Kind::Label;
}

} // namespace

Form::Form(const FormTemplate& tmpl, QWidget* parent)
    : QWidget(parent)
    , Controls<QString>(QStringLiteral("form %1").arg(QString::fromUtf8(tmpl.name)))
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
            if (auto* tabs = dynamic_cast<TabControl*>(container)) {
                // Children of the tab control are placed relative to the whole control, tab strip included.
                parentWidget = tabs->widget(c.tab);
                if (!parentWidget)
                    wrongControl(name);
                offset = -tabs->pageCorner();
            } else {
                parentWidget = container;
            }
        }
        QRect r = twipsRect(c);
        r.translate(offset);
        ControlSpec spec{controlKind(c.kind), caption, r, c.style, c.maxLength, c.value, name, name};
        QWidget* w = createControl(spec, parentWidget);
        if (c.font.face)
            w->setFont(templateFont(QString::fromUtf8(c.font.face), c.font.points, c.font.bold));
        paint(w, c.backColor, c.foreColor);
        addControl(name, w);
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
    if (std::none_of(m_template.controls.begin(), m_template.controls.end(), [](const FormControl& c) { return c.kind == FormKind::TabControl; }))
        return;
    for (const auto& [sequence, by] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, by = by] {
            TabControl* target = nullptr;
            for (const FormControl& c : m_template.controls) {
                auto* tabs = dynamic_cast<TabControl*>(item(QString::fromUtf8(c.name)));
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

void Form::setCurrentTab(const QString& tabControl, int page)
{
    control<QTabWidget>(tabControl)->setCurrentIndex(page);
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
