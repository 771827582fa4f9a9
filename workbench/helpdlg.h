#pragma once
// The help and readme viewer (template 132): shows HELP.TXT or README.TXT from the working directory.
#include "platform/ui/dialog.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

// The help viewer's read size.
inline constexpr std::size_t kTextFileChunk = 4096;
// The largest file the viewer reads: far beyond any help text, small enough for the text field.
inline constexpr std::size_t kTextFileLimit = 16 * 1024 * 1024;

// Appends the bytes of the named file to out, read in chunks of at most kTextFileChunk bytes until a
// read gives none. False when the file cannot be opened, is not a regular file (a pipe would block,
// a device such as /dev/zero never ends), is or grows larger than kTextFileLimit, or a read fails; out
// then keeps what was read before. readSizes, when given, receives the size of every read, the final
// empty one included.
bool readTextFile(const QString& name, QByteArray& out, std::vector<std::size_t>* readSizes = nullptr);

class CHelpDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CHelpDlg(QWidget* owner);

    // Replaces the text with the named file's content, reporting a failure in a message box.
    void LoadTextFile(const QString& name);

    QString m_strText; // field 1037

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;

private:
    void OnSwitchToReadme();
    void OnSwitchToHelp();
};
