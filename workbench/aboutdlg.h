#pragma once
// The About box (template 100): the program's name and version and a button that opens its web page.
#include "platform/ui/dialog.h"

class CAboutDlg : public ui::Dialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner);

private:
    void OpenWebSite();
};
