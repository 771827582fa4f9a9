#include "platform/ui/textedit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocument>

namespace ui {

namespace {

// Lone CR and LF are no line breaks on the platform; the widget would break at either, so they are
// shown as their control pictures instead, one character for one.
constexpr char16_t kShownCr = 0x240D;
constexpr char16_t kShownLf = 0x240A;

// The widget shows each CR LF as its own paragraph break; the program's text keeps CR LF.
QString toDisplay(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString shown;
    shown.reserve(text.size());
    const qsizetype n = text.size();
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = in[i];
        if (c == QLatin1Char('\r')) {
            if (i + 1 < n && in[i + 1] == QLatin1Char('\n')) {
                shown += QLatin1Char('\n');
                ++i;
            } else {
                shown += QChar(kShownCr);
            }
        } else if (c == QLatin1Char('\n')) {
            shown += QChar(kShownLf);
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

TextEdit::TextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        // Any change the program did not make through setWindowText is the user's.
        if (!signalsBlocked())
            m_userEdited = true;
    });
}

QString TextEdit::windowText() const
{
    if (!m_userEdited)
        return m_text;
    QString text = toPlainText();
    text.replace(QChar(QChar::ParagraphSeparator), QChar('\n'));
    text.replace(QChar('\n'), QStringLiteral("\r\n"));
    text.replace(QChar(kShownCr), QChar('\r'));
    text.replace(QChar(kShownLf), QChar('\n'));
    return text;
}

void TextEdit::setWindowText(const QString& text)
{
    m_text = text;
    {
        const QSignalBlocker block(document());
        setPlainText(toDisplay(text));
    }
    m_userEdited = false;
    emit textChanged();
}

void TextEdit::scrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TextEdit::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && !(m_wantReturn || (e->modifiers() & Qt::ControlModifier))) {
        // Without "want return" Enter belongs to the dialog (its default button).
        e->ignore();
        return;
    }
    if (!isReadOnly() && m_limit > 0) {
        const QString typed = enter ? QStringLiteral("\r\n") : e->text();
        const bool printable = enter || (!typed.isEmpty() && typed.at(0).isPrint());
        const int selected = textCursor().selectedText().size();
        if (printable && windowText().size() - selected + typed.size() > m_limit) {
            e->accept(); // refused, as a full box refuses typing
            return;
        }
    }
    if (enter) {
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText() || isReadOnly())
        return;
    QString text = source->text();
    if (m_limit > 0) {
        const int room = m_limit - (windowText().size() - textCursor().selectedText().size());
        text.truncate(qMax(0, room));
    }
    // Pasted text breaks lines where it has CR LF, as the program's own text does.
    textCursor().insertText(toDisplay(text));
}

} // namespace ui
