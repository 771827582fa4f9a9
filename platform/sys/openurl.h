#pragma once
// Opening a web address with the desktop's opener, as the shell's "open" verb did.
#include <QString>
#include <functional>

namespace sys {

// Starts the registered browser (registeredBrowserCommand) with the address, or, when there is none,
// hands it to the desktop (QDesktopServices::openUrl). False when nothing could open it.
bool openUrl(const QString& url);

// Tests: a hook receives each address instead of the desktop and gives the result; an empty
// function uses the desktop again.
using OpenUrlHook = std::function<bool(const QString& url)>;
void setOpenUrlHook(OpenUrlHook hook);

} // namespace sys
