#include "ipaddress.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace ui {

namespace {

// One field of the address: digits only, at most 3, values above 255 become 255 when the field is left.
class OctetEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QLineEdit* next = nullptr;
    QLineEdit* previous = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->text() == QLatin1String(".") || e->key() == Qt::Key_Space) && next) {
            if (!text().isEmpty()) {
                next->setFocus();
                next->selectAll();
            }
            return;
        }
        if (e->key() == Qt::Key_Backspace && text().isEmpty() && previous) {
            previous->setFocus();
            previous->end(false);
            return;
        }
        QLineEdit::keyPressEvent(e);
        if (text().size() == 3 && cursorPosition() == 3 && next && !e->text().isEmpty()) {
            next->setFocus();
            next->selectAll();
        }
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        if (text().toInt() > 255)
            setText(QStringLiteral("255"));
        QLineEdit::focusOutEvent(e);
    }
};

} // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        auto* field = new OctetEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setAccessibleName(QStringLiteral("octet %1").arg(i + 1));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(validator);
        connect(field, &QLineEdit::textChanged, this, &IpAddressEdit::changed);
        layout->addWidget(field, 1);
        if (i < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        m_fields[static_cast<size_t>(i)] = field;
    }
    for (int i = 0; i < 4; ++i) {
        auto* field = static_cast<OctetEdit*>(m_fields[static_cast<size_t>(i)]);
        field->next = i < 3 ? m_fields[static_cast<size_t>(i + 1)] : nullptr;
        field->previous = i > 0 ? m_fields[static_cast<size_t>(i - 1)] : nullptr;
    }
    // The control is one tab stop: focus given to it lands in its first field.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_fields[0]);
}

std::array<int, 4> IpAddressEdit::fields() const
{
    std::array<int, 4> values{};
    for (size_t i = 0; i < 4; ++i)
        values[i] = qBound(0, m_fields[i]->text().toInt(), 255);
    return values;
}

void IpAddressEdit::setAddress(std::uint32_t hostOrder)
{
    setFields({int(hostOrder >> 24 & 0xFF), int(hostOrder >> 16 & 0xFF), int(hostOrder >> 8 & 0xFF), int(hostOrder & 0xFF)});
}

void IpAddressEdit::setFields(const std::array<int, 4>& values)
{
    for (size_t i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(qBound(0, values[i], 255)));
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

QString IpAddressEdit::dotted() const
{
    const auto f = fields();
    return QStringLiteral("%1.%2.%3.%4").arg(f[0]).arg(f[1]).arg(f[2]).arg(f[3]);
}

QLineEdit* IpAddressEdit::field(int index) const
{
    return m_fields.at(static_cast<size_t>(index));
}

} // namespace ui
