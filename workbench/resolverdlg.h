#pragma once
// The Resolver dialog (template 130) and DescribeHost, the host lookup written out as name and address
// lines, which the System Info dialog also uses for this computer.
#include "platform/ui/dialog.h"

#include "platform/net/hostlookup.h"

#include <QString>
#include <functional>
#include <optional>

// The description of one lookup's answer: the official name and one line per address, or the
// no-answer line when there is none.
QString describeHostAnswer(const std::optional<net::HostEntry>& answer);

// Looks the name up exactly as given (the empty name is this computer) and describes the answer.
QString DescribeHost(const QString& name);

class CResolverDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CResolverDlg(QWidget* owner);

    // Tests: what Resolve uses in place of DescribeHost.
    using Describer = std::function<QString(const QString& name)>;
    void setDescriber(Describer describer) { m_describe = std::move(describer); }

    QString m_strName;   // field 1028
    QString m_strResult; // field 1030

protected:
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    void OnResolve();

    Describer m_describe;
};
