#pragma once
// The web browser the system has registered for HTML documents (freedesktop mimeapps.list and
// desktop entries, then Debian's x-www-browser alternative, then $BROWSER), as an argument vector
// that is started directly, never through a shell.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The argument vector that opens url in the browser a Debian desktop registers, first found of:
// the desktop's default for text/html, then for x-scheme-handler/http (desktopBrowserCommand);
// the x-www-browser alternative; the commands in $BROWSER. Nothing when there is none.
std::optional<std::vector<std::string>> registeredBrowserCommand(const std::string& url);

// The desktop entry chosen for text/html (else for x-scheme-handler/http) with its Exec line
// expanded for url. Nothing when no browser is registered or its entry cannot be used.
std::optional<std::vector<std::string>> desktopBrowserCommand(const std::string& url);

// The system's x-www-browser alternative (the program of that name in PATH) with url as its
// argument. Nothing when there is none.
std::optional<std::vector<std::string>> alternativeBrowserCommand(const std::string& url);

// The first usable command of $BROWSER: a colon-separated list of commands, each split into
// arguments like an Exec line, "%s" replaced by url (url appended when there is none), "%%" a
// percent sign. A command is usable when its program exists. Nothing when none is.
std::optional<std::vector<std::string>> environmentBrowserCommand(const std::string& url);

// The desktop file id ("firefox-esr.desktop") that the mimeapps.list files (and the older
// defaults.list) name as default for the MIME type, first usable one in precedence order.
std::optional<std::string> defaultApplicationFor(const std::string& mimeType);

// The path of the desktop entry with this id in the XDG data directories; "a-b.desktop" is also
// found as applications/a/b.desktop. Nothing when it is missing.
std::optional<std::filesystem::path> findDesktopEntry(const std::string& desktopId);

// The keys of a desktop entry that starting it needs.
struct DesktopEntry {
    std::string exec;  // Exec, with the value escapes (\s \n \t \r \\) already undone
    std::string name;  // Name (untranslated)
    std::string icon;  // Icon
    std::string tryExec; // TryExec: a program that must exist for the entry to be usable
    bool hidden = false; // Hidden=true: the entry counts as deleted
};
// Reads the [Desktop Entry] group of the text of a .desktop file. Nothing when the group or its
// Exec key is missing.
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text);

// Splits an Exec value into arguments by the desktop entry quoting rules (blanks separate, double
// quotes group, inside quotes a backslash escapes " ` $ and \). Nothing when a quote is left open.
std::optional<std::vector<std::string>> splitExecLine(std::string_view exec);

// Splits and expands the field codes: %u %U %f %F become url as one argument (inside an argument
// they are replaced in place), %i becomes "--icon" and the icon (dropped without one), %c the name,
// %k the entry's path, %% a percent sign; the deprecated and unknown codes are dropped. When the
// line has no %u %U %f %F, url is appended as the last argument. Nothing when the line is empty or
// malformed, or when the program itself holds a field code.
std::optional<std::vector<std::string>> expandExecLine(std::string_view exec, const std::string& url,
                                                       const std::string& name = {},
                                                       const std::string& icon = {},
                                                       const std::string& entryPath = {});

// Starts argv[0] with the other arguments as a detached process, without a shell (the program is
// searched in PATH). False when argv is empty or the start fails.
bool startDetached(const std::vector<std::string>& argv);

// Tests: a hook receives each startDetached() argument vector instead of starting anything and
// gives its result; an empty function starts real processes again.
using StartDetachedHook = std::function<bool(const std::vector<std::string>& argv)>;
void setStartDetachedHook(StartDetachedHook hook);

} // namespace sys
