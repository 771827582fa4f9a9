#pragma once
// Multi-line edit of the templates: keeps the program's text exactly (CR LF line breaks, lone CR or LF
// as given), breaks lines only at CR LF (a lone CR or LF shows as a sign, not as a new line),
// limits typed input, and lets Enter reach the dialog unless it wants returns.
#include <QPlainTextEdit>

namespace ui {

class TextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextEdit(QWidget* parent = nullptr);

    QString windowText() const; // line breaks as CR LF
    void setWindowText(const QString& text);
    void setLimit(int maxChars) { m_limit = maxChars; }
    int limit() const { return m_limit; }
    void setWantReturn(bool on) { m_wantReturn = on; }
    void scrollToEnd();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QString m_text;
    bool m_userEdited = false;
    bool m_wantReturn = false;
    int m_limit = 30000;
};

} // namespace ui
