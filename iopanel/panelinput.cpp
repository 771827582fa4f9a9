#include "iopanel/panelinput.h"

#include "protocol/moduleframe.h"

#include <QRegularExpression>

namespace iopanel {

bool isNumber(const QString& text)
{
    // ASCII digits only: \d would also take the digits of other scripts.
    static const QRegularExpression number(
        QStringLiteral(R"(^[ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t]*$)"));
    return number.match(text).hasMatch();
}

std::optional<std::uint16_t> parsePort(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral(R"(^[ \t]*([0-9]+)[ \t]*$)"));
    const QRegularExpressionMatch match = digits.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Leading zeros are allowed; anything longer than five significant digits is out of range anyway.
    QString value = match.captured(1);
    while (value.size() > 1 && value.front() == QLatin1Char('0'))
        value.remove(0, 1);
    if (value.size() > 5)
        return std::nullopt;
    const unsigned port = value.toUInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<QString> contactText(std::uint8_t stateByte)
{
    const std::optional<tarnex::ContactState> state = tarnex::contactStateFromByte(stateByte);
    if (!state)
        return std::nullopt;
    return *state == tarnex::ContactState::Open ? QStringLiteral("OPEN") : QStringLiteral("SHORT");
}

} // namespace iopanel
