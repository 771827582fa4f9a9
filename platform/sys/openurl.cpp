#include "platform/sys/openurl.h"
#include "platform/sys/browser.h"

#include <QDesktopServices>
#include <QUrl>

namespace sys {

namespace {

OpenUrlHook& openHook()
{
    static OpenUrlHook hook;
    return hook;
}

} // namespace

bool openUrl(const QString& url)
{
    if (const auto& hook = openHook())
        return hook(url);
    // The same browser the console's "Device Set" starts; the desktop's own opener only when the
    // system registers none (a sandbox that hands addresses to a portal, for one).
    if (const auto argv = registeredBrowserCommand(url.toStdString()))
        return startDetached(*argv);
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void setOpenUrlHook(OpenUrlHook hook) { openHook() = std::move(hook); }

} // namespace sys
