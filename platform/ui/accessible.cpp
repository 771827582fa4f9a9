#include "platform/ui/accessible.h"

#include "platform/ui/ipaddress.h"
#include "platform/ui/textedit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <vector>

namespace ui {

namespace {

// A label's text as a name: no mnemonic marks, single blanks, no closing colon.
QString nameFromLabel(const QString& text)
{
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    plain = plain.simplified();
    while (plain.endsWith(QLatin1Char(':')))
        plain.chop(1);
    return plain.trimmed();
}

// Buttons, check boxes, push-like check boxes and radio buttons. Qt's own interface toggles a check box
// without a click, so nothing that listens for clicks would learn of it, and presses a button only a
// moment later; the platform's default action of all of them is a click, at once. Whether a push button
// is checkable is read when asked, as it may become so after its interface was made.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QAccessible::Role role() const override
    {
        if (qobject_cast<QRadioButton*>(button()))
            return QAccessible::RadioButton;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        if (auto* push = qobject_cast<QPushButton*>(button()))
            s.defaultButton = push->isDefault();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return nameFromLabel(button()->text());
        if (t == QAccessible::Accelerator)
            return QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            if (button()->isCheckable())
                names << toggleAction();
            names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == toggleAction() || action == pressAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String("QCheckBox") || className == QLatin1String("QRadioButton")
        || className == QLatin1String("QPushButton"))
        return new ButtonAccessible(static_cast<QAbstractButton*>(widget));
    // The programs' main windows: a dialog or form that no other window owns.
    if (widget->isWindow() && !widget->parentWidget() && (widget->inherits("ui::Dialog") || widget->inherits("ui::Form"))
        && className == QLatin1String(widget->metaObject()->className()))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

bool hasLetter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

bool isField(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const TextEdit*>(w) || qobject_cast<const IpAddressEdit*>(w);
}

// The label that names a control at `r`: those to its left on the same line (a label of two lines,
// such as "Send" over "data", reads top to bottom), else the one just above it, else the smallest
// group box around it.
QString labelFor(const QRect& r, const std::vector<QLabel*>& labels, const std::vector<QGroupBox*>& groups)
{
    // To the left: overlapping the control's line, centred left of it, at most 60 pixels away.
    constexpr int kLeftReach = 60;
    std::vector<std::pair<int, QLabel*>> left;
    for (QLabel* l : labels) {
        const QRect g = l->geometry();
        if (g.top() > r.bottom() || g.bottom() < r.top() || g.center().x() >= r.left())
            continue;
        const int gap = r.left() - (g.right() + 1);
        if (gap <= kLeftReach)
            left.emplace_back(gap, l);
    }
    if (!left.empty()) {
        const int nearest = std::min_element(left.begin(), left.end())->first;
        std::vector<QLabel*> chosen;
        for (const auto& [gap, l] : left)
            if (gap <= nearest + 4)
                chosen.push_back(l);
        std::sort(chosen.begin(), chosen.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
        QStringList parts;
        for (QLabel* l : chosen)
            parts << nameFromLabel(l->text());
        return parts.join(QLatin1Char(' '));
    }
    // Above: overlapping the control's columns, no further away than about one more line of text.
    QLabel* above = nullptr;
    int aboveGap = 0;
    for (QLabel* l : labels) {
        const QRect g = l->geometry();
        if (g.left() > r.right() || g.right() < r.left() || g.center().y() >= r.top())
            continue;
        const int gap = r.top() - (g.bottom() + 1);
        if (gap > g.height() + 4)
            continue;
        if (!above || gap < aboveGap) {
            above = l;
            aboveGap = gap;
        }
    }
    if (above)
        return nameFromLabel(above->text());
    QGroupBox* around = nullptr;
    for (QGroupBox* g : groups)
        if (g->geometry().contains(r) && (!around || around->geometry().contains(g->geometry())))
            around = g;
    return around ? nameFromLabel(around->title()) : QString();
}

void nameAddressField(QWidget* w, const QString& name, int octet)
{
    w->setAccessibleName(QStringLiteral("%1 octet %2").arg(name).arg(octet));
}

} // namespace

void nameFieldsByLabels(QWidget* container)
{
    std::vector<QWidget*> fields;
    std::vector<QLabel*> labels;
    std::vector<QGroupBox*> groups;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (hasLetter(l->text()))
                labels.push_back(l);
            continue;
        }
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            groups.push_back(g);
            nameFieldsByLabels(g);
            continue;
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                nameFieldsByLabels(tabs->widget(i));
            continue;
        }
        if (isField(w))
            fields.push_back(w);
    }
    // Four short single-line edits in a row, nothing but dots between them: one address in four parts.
    std::vector<bool> done(fields.size(), false);
    for (size_t i = 0; i + 3 < fields.size(); ++i) {
        bool row = true;
        for (size_t k = i; k < i + 4 && row; ++k) {
            auto* e = qobject_cast<QLineEdit*>(fields[k]);
            row = e && !done[k];
            if (row && k > i) {
                const QRect a = fields[k - 1]->geometry();
                const QRect b = e->geometry();
                const int gap = b.left() - (a.right() + 1);
                row = b.top() <= a.bottom() && b.bottom() >= a.top() && gap >= -2 && gap <= 16;
            }
        }
        if (!row)
            continue;
        QRect span;
        for (size_t k = i; k < i + 4; ++k)
            span |= fields[k]->geometry();
        const QString name = labelFor(span, labels, groups);
        for (size_t k = i; k < i + 4; ++k) {
            if (!name.isEmpty())
                nameAddressField(fields[k], name, int(k - i) + 1);
            done[k] = true;
        }
        i += 3;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (done[i])
            continue;
        QString name = labelFor(fields[i]->geometry(), labels, groups);
        // A frame that holds the control names it when nothing nearer does.
        if (auto* frame = qobject_cast<QGroupBox*>(container); name.isEmpty() && frame)
            name = nameFromLabel(frame->title());
        if (name.isEmpty())
            continue;
        fields[i]->setAccessibleName(name);
        if (auto* ip = qobject_cast<IpAddressEdit*>(fields[i]))
            for (int k = 0; k < 4; ++k)
                nameAddressField(ip->field(k), name, k + 1);
    }
}

void useAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace ui
