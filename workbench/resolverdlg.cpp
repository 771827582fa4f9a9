#include "workbench/resolverdlg.h"

#include "resources/tessivo_dialogs.h"
#include "platform/ui/cursor.h"

using namespace tessivo;

QString describeHostAnswer(const std::optional<net::HostEntry>& answer)
{
    if (!answer)
        return QStringLiteral("Can't get computer name nor addresses.\r\n");
    QString text = QStringLiteral("Computer name: \t") + QString::fromUtf8(answer->officialName)
                   + QStringLiteral("\r\nAddresses: \r\n");
    for (const net::Ipv4Address& address : answer->addresses)
        text += QStringLiteral("\t\t") + QString::fromStdString(address.toString()) + QStringLiteral("\r\n");
    return text;
}

QString DescribeHost(const QString& name)
{
    net::Result<net::HostEntry> answer = net::lookupHost(name.toStdString());
    return describeHostAnswer(answer ? std::optional(std::move(answer.value)) : std::nullopt);
}

CResolverDlg::CResolverDlg(QWidget* owner)
    : ui::Dialog(kResolverDialog, owner)
    , m_describe(&DescribeHost)
{
    setValidationMessages(ui::englishValidationMessages());
    on(IdResolve, ui::Event::Clicked, &CResolverDlg::OnResolve);
}

void CResolverDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.text(IdResolverName, m_strName);
    dx.maxChars(m_strName, kResolverNameMax);
    dx.text(IdResolverResult, m_strResult);
}

void CResolverDlg::OnResolve()
{
    // The field refuses a longer name, so a failed exchange means the program put one there; look
    // nothing up then, the exchange has already said why.
    if (!UpdateData(true))
        return;
    // The lookup blocks this thread; the wait cursor says so, and goes before the result shows.
    ui::showWaitCursor();
    const QString description = m_describe(m_strName);
    ui::showArrowCursor();
    // The name goes in as typed; concatenation keeps a '%' in it from being read as a placeholder.
    m_strResult = QStringLiteral("--- DNS lookup for '") + m_strName + QStringLiteral("' ---\r\n") + description;
    UpdateData(false);
}
