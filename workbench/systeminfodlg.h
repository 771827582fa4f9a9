#pragma once
// The System Info dialog (template 129): the processor's architecture, type and count, and this
// computer's name and addresses, computed once when the dialog opens.
#include "platform/ui/dialog.h"

#include "platform/sys/processor.h"

#include <QString>
#include <cstdint>
#include <functional>

// The architecture's name by its Windows architecture number.
QString architectureText(std::uint16_t architecture);
// The processor type's name by architecture number and processor level; empty for architectures
// without a type table.
QString processorTypeText(std::uint16_t architecture, std::uint16_t level);
// The whole text of the dialog for these facts and this computer section (a DescribeHost text).
QString systemInfoText(const sys::ProcessorInfo& processor, const QString& computerSection);

class CSystemInfoDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CSystemInfoDlg(QWidget* owner);

    // Tests: where the processor facts and the computer section come from. By default the running
    // system and DescribeHost of the empty name.
    using ProcessorSource = std::function<sys::ProcessorInfo()>;
    using ComputerSource = std::function<QString()>;
    void setSources(ProcessorSource processor, ComputerSource computer);

protected:
    bool OnInitDialog() override;

private:
    ProcessorSource m_processor;
    ComputerSource m_computer;
};
