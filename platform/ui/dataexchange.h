#pragma once
// Data exchange: a dialog's bound fields, read from or written to its controls in one pass, with the
// platform's validation and its messages.
#include "platform/ui/messagebox.h"

#include <QString>

namespace ui {

class Dialog;

// The standard validation messages of data exchange; %1 and %2 are the bounds.
struct ValidationMessages {
    QString notUnsigned; // no icon
    QString notSigned;   // no icon
    QString outOfRange;  // exclamation icon
    QString tooLong;     // exclamation icon
};
const ValidationMessages& chineseValidationMessages();
const ValidationMessages& englishValidationMessages();

// One run of data exchange over a dialog's bound fields. Saving stops at the first invalid field:
// message box, focus and select-all on that control; later calls do nothing.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saving);
    bool failed() const { return m_failed; }

    void text(int id, QString& value);                // whole text of an edit, label, button
    void number(int id, unsigned& value);             // unsigned decimal (no sign), 32 bits
    void number(int id, int& value);                  // signed decimal, 32 bits
    void maxChars(QString& value, int max);           // after text(): length check on save, text limit on load
    void range(unsigned value, unsigned min, unsigned max); // after number(): checked on save only
    void range(int value, int min, int max);
    void check(int id, int& value);                   // check box: 1 checked, 0 not

private:
    void fail(const QString& message, MessageIcon icon);
    template <class T>
    void exchangeNumber(int id, T& value);
    template <class T>
    void checkRange(T value, T min, T max);
    Dialog& m_dialog;
    bool m_saving;
    bool m_failed = false;
    int m_lastId = 0;
};

} // namespace ui
