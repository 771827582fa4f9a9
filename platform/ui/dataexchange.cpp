#include "platform/ui/dataexchange.h"

#include "platform/ui/dialog.h"

#include <QByteArray>
#include <limits>
#include <type_traits>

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

void DataExchange::fail(const QString& message, MessageIcon icon)
{
    m_failed = true;
    messageBox(&m_dialog, message, programName(), icon);
    if (m_lastId) {
        m_dialog.focus(m_lastId);
        m_dialog.selectAll(m_lastId);
    }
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

} // namespace ui
