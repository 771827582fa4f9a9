#include "workbench/aboutdlg.h"

#include "platform/sys/openurl.h"
#include "resources/tessivo_dialogs.h"

using namespace tessivo;

CAboutDlg::CAboutDlg(QWidget* owner)
    : ui::Dialog(kAboutDialog, owner)
{
    setValidationMessages(ui::englishValidationMessages());
    on(IdWebSite, ui::Event::Clicked, &CAboutDlg::OpenWebSite);
}

void CAboutDlg::OpenWebSite()
{
    // Whether a browser opened the page is not reported; the box stays as it is either way.
    (void)sys::openUrl(QString::fromLatin1(kWebAddress));
}
