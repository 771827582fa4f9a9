#include "workbench/systeminfodlg.h"

#include "workbench/resolverdlg.h"
#include "resources/tessivo_dialogs.h"
#include "platform/ui/cursor.h"

using namespace tessivo;

namespace {
const QString kNoInfo = QStringLiteral("Couldn't get info");
} // namespace

QString architectureText(std::uint16_t architecture)
{
    switch (architecture) {
    case 0: return QStringLiteral("Intel");
    case 1: return QStringLiteral("MIPS");
    case 2: return QStringLiteral("Alpha");
    case 3: return QStringLiteral("PowerPC");
    case 6: return QStringLiteral("IA64");
    case 65535: return QStringLiteral("Unknown");
    default: return kNoInfo;
    }
}

QString processorTypeText(std::uint16_t architecture, std::uint16_t level)
{
    switch (architecture) {
    case 0:
        switch (level) {
        case 3: return QStringLiteral("Intel 80386");
        case 4: return QStringLiteral("Intel 80486");
        case 5: return QStringLiteral("Intel Pentium");
        case 6: return QStringLiteral("Intel Pentium Pro or Pentium II");
        default: return kNoInfo;
        }
    case 1:
        return QStringLiteral("R4000");
    case 2:
        switch (level) {
        case 21064: return QStringLiteral("Alpha 21064");
        case 21066: return QStringLiteral("Alpha 21066");
        case 21164: return QStringLiteral("Alpha 21164");
        default: return kNoInfo;
        }
    case 3:
        switch (level) {
        case 1: return QStringLiteral("PPC 601");
        case 3: return QStringLiteral("PPC 603");
        case 4: return QStringLiteral("PPC 604");
        case 6: return QStringLiteral("PPC 603+");
        case 9: return QStringLiteral("PPC 604+");
        case 20: return QStringLiteral("PPC 620");
        default: return kNoInfo;
        }
    case 6:
        return QStringLiteral("1");
    default:
        return QString();
    }
}

QString systemInfoText(const sys::ProcessorInfo& processor, const QString& computerSection)
{
    // The count is shown as a signed number, as the original format did.
    const QString processorSection = QStringLiteral("Processor architecure: \t") + architectureText(processor.architecture)
                                     + QStringLiteral("\r\nProcessor type: \t\t")
                                     + processorTypeText(processor.architecture, processor.level)
                                     + QStringLiteral("\r\nQuantity: \t\t\t")
                                     + QString::number(static_cast<std::int32_t>(processor.count))
                                     + QStringLiteral("\r\n");
    return QStringLiteral("--- Processor Info ---\r\n") + processorSection + QStringLiteral("\r\n---Computer Info ---\r\n")
           + computerSection + QStringLiteral("\r\n");
}

CSystemInfoDlg::CSystemInfoDlg(QWidget* owner)
    : ui::Dialog(kSystemInfoDialog, owner)
    , m_processor(&sys::processorInfo)
    , m_computer([] { return DescribeHost(QString()); })
{
    setValidationMessages(ui::englishValidationMessages());
}

void CSystemInfoDlg::setSources(ProcessorSource processor, ComputerSource computer)
{
    m_processor = std::move(processor);
    m_computer = std::move(computer);
}

bool CSystemInfoDlg::OnInitDialog()
{
    const bool focusFirst = ui::Dialog::OnInitDialog();
    // Reading the facts and looking this computer up may take a moment before the dialog shows.
    ui::showWaitCursor();
    const sys::ProcessorInfo processor = m_processor();
    const QString computer = m_computer();
    ui::showArrowCursor();
    setText(IdSystemInfoText, systemInfoText(processor, computer));
    return focusFirst;
}
