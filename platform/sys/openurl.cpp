#include "platform/sys/openurl.h"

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
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void setOpenUrlHook(OpenUrlHook hook) { openHook() = std::move(hook); }

} // namespace sys
