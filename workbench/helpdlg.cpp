#include "workbench/helpdlg.h"

#include "resources/tessivo_dialogs.h"
#include "platform/ui/messagebox.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessivo;

namespace {

const QString kHelpFile = QStringLiteral("HELP.TXT");
const QString kReadmeFile = QStringLiteral("README.TXT");

// Closes the descriptor on every way out of readTextFile.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool readTextFile(const QString& name, QByteArray& out, std::vector<std::size_t>* readSizes)
{
    // The name is used as given, relative to the working directory; the file is never created.
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer; only regular files are read.
    const FileDescriptor file(::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kTextFileLimit)
        return false;
    std::size_t total = 0;
    char chunk[kTextFileChunk];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (readSizes)
            readSizes->push_back(static_cast<std::size_t>(got));
        if (got == 0)
            return true;
        // A file that grows while it is read is not followed past the limit.
        total += static_cast<std::size_t>(got);
        if (total > kTextFileLimit)
            return false;
        out.append(chunk, got);
    }
}

CHelpDlg::CHelpDlg(QWidget* owner)
    : ui::Dialog(kHelpDialog, owner)
{
    setValidationMessages(ui::englishValidationMessages());
    on(IdSwitchToReadme, ui::Event::Clicked, &CHelpDlg::OnSwitchToReadme);
    on(IdSwitchToHelp, ui::Event::Clicked, &CHelpDlg::OnSwitchToHelp);
}

void CHelpDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.text(IdHelpText, m_strText);
}

bool CHelpDlg::OnInitDialog()
{
    const bool focusFirst = ui::Dialog::OnInitDialog();
    LoadTextFile(kHelpFile);
    return focusFirst;
}

void CHelpDlg::LoadTextFile(const QString& name)
{
    QByteArray bytes;
    const bool ok = readTextFile(name, bytes);
    // Each byte is one character of the narrow set, shown as it is; line ends stay as the file has them.
    m_strText = QString::fromLatin1(bytes);
    if (!ok)
        ui::messageBox(this, QStringLiteral("Error reading text file."), QStringLiteral("Error"), ui::MessageIcon::Error);
    UpdateData(false);
}

void CHelpDlg::OnSwitchToReadme()
{
    LoadTextFile(kReadmeFile);
}

void CHelpDlg::OnSwitchToHelp()
{
    LoadTextFile(kHelpFile);
}
