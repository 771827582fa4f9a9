#include "platform/ui/dialog.h"

#include "platform/ui/accessible.h"
#include "platform/ui/style.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QWindow>

namespace ui {

Dialog::Dialog(const DialogTemplate& tmpl, QWidget* owner)
    : QDialog(owner)
    , Controls<int>(QStringLiteral("dialog %1").arg(tmpl.id))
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
        const QString id = QString::number(c.id);
        // A label less than two lines high is one line.
        const std::uint32_t style = c.kind == Kind::Label && c.cy < 16 ? c.style | NoWrap : c.style;
        const ControlSpec spec{c.kind, QString::fromUtf8(c.text), dluToPixels(m_base, c.x, c.y, c.cx, c.cy), style,
                               0, false, c.id == kStatic ? QString() : id, id};
        QWidget* w = createControl(spec, this);
        if (c.kind == Kind::GroupBox)
            underneath.push_back(w);
        if (c.id != kStatic)
            addControl(c.id, w);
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

    if (m_template.style & DsSysMenu)
        m_sysMenu.create(this, m_template.style & DsMinimizeBox);
    // Alt+Space belongs to the window whatever control has the focus: a shortcut is taken before the
    // focused control sees the key, so an edit types no blank and a button is not pressed.
    auto* windowMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    windowMenuKey->setContext(Qt::WindowShortcut);
    connect(windowMenuKey, &QShortcut::activated, this, [this] { showSystemMenu(mapToGlobal(QPoint(0, 0))); });

    // The OK and Cancel commands of buttons 1 and 2 unless the event table takes them.
    for (const ControlTemplate& c : m_template.controls) {
        if (c.id != IDOK && c.id != IDCANCEL)
            continue;
        const int id = c.id;
        if (auto* b = qobject_cast<QAbstractButton*>(item(id)))
            connect(b, &QAbstractButton::clicked, this, [this, id, b] {
                if (events().isRouted(b, Event::Clicked))
                    return;
                if (id == IDOK)
                    OnOK();
                else
                    OnCancel();
            });
    }
}

bool Dialog::UpdateData(bool save)
{
    // Change notifications of the controls are not routed while the exchange writes them.
    const bool wasLocked = events().isLocked();
    events().setLocked(true);
    DataExchange dx(*this, save);
    DoDataExchange(dx);
    events().setLocked(wasLocked);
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
            QWidget* w = item(c.id);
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
    m_sysMenu.popup(globalPos, isMinimized(), [this](unsigned id) { OnSysCommand(id); });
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
        auto* b = qobject_cast<QPushButton*>(item(c.id));
        if (b && b->isEnabled() && b->isVisible())
            b->click();
        return;
    }
    OnOK();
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

} // namespace ui
