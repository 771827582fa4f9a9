#include "platform/sys/browser.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sys {

namespace {

StartDetachedHook& startHook()
{
    static StartDetachedHook hook;
    return hook;
}

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::vector<std::string> splitList(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

fs::path home() { return fs::path(env("HOME")); }

// A base directory variable: its value when it is an absolute path, otherwise the default.
fs::path baseDir(const char* name, const fs::path& fallback)
{
    const std::string value = env(name);
    if (!value.empty() && value.front() == '/')
        return fs::path(value);
    return fallback;
}

std::vector<fs::path> baseDirList(const char* name, std::string_view fallback)
{
    std::string value = env(name);
    if (value.empty())
        value = std::string(fallback);
    std::vector<fs::path> dirs;
    for (const auto& part : splitList(value, ':'))
        if (part.front() == '/')
            dirs.emplace_back(part);
    return dirs;
}

fs::path configHome() { return baseDir("XDG_CONFIG_HOME", home() / ".config"); }
fs::path dataHome() { return baseDir("XDG_DATA_HOME", home() / ".local/share"); }
std::vector<fs::path> configDirs() { return baseDirList("XDG_CONFIG_DIRS", "/etc/xdg"); }
std::vector<fs::path> dataDirs() { return baseDirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }

std::vector<std::string> currentDesktops()
{
    std::vector<std::string> desktops = splitList(env("XDG_CURRENT_DESKTOP"), ':');
    for (auto& d : desktops)
        std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return std::tolower(c); });
    return desktops;
}

// The association files in precedence order, highest first, as the MIME applications
// specification lists them.
std::vector<fs::path> associationFiles()
{
    const auto desktops = currentDesktops();
    std::vector<fs::path> files;
    const auto addDir = [&](const fs::path& dir, bool withDefaultsList) {
        for (const auto& d : desktops)
            files.push_back(dir / (d + "-mimeapps.list"));
        files.push_back(dir / "mimeapps.list");
        if (withDefaultsList)
            files.push_back(dir / "defaults.list"); // the older name, still written by some systems
    };
    addDir(configHome(), false);
    for (const auto& dir : configDirs())
        addDir(dir, false);
    addDir(dataHome() / "applications", true);
    for (const auto& dir : dataDirs())
        addDir(dir / "applications", true);
    return files;
}

std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The keys of one group of an ini-style file (desktop entries, mimeapps.list), raw values.
std::map<std::string, std::string> readGroup(std::string_view text, std::string_view group)
{
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line.size() >= 2 && line.back() == ']' && line.substr(1, line.size() - 2) == group;
            continue;
        }
        if (!inGroup)
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // The first occurrence of a key counts.
        keys.emplace(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
    }
    return keys;
}

// Undoes the escapes of a desktop entry value; a backslash before any other character stays, for
// the Exec quoting rules to read.
std::string unescapeValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            const char* replacement = next == 's' ? " " : next == 'n' ? "\n" : next == 't' ? "\t"
                                    : next == 'r' ? "\r" : next == '\\' ? "\\" : nullptr;
            if (replacement) {
                out += replacement;
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

bool isExecutable(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a folder, else the first match in PATH.
std::optional<std::string> findProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return isExecutable(program) ? std::optional<std::string>(program) : std::nullopt;
    for (const auto& dir : splitList(env("PATH"), ':'))
        if (isExecutable(fs::path(dir) / program))
            return (fs::path(dir) / program).string();
    return std::nullopt;
}

bool programExists(const std::string& program) { return findProgram(program).has_value(); }

std::optional<fs::path> findIn(const fs::path& dir, std::string_view id)
{
    std::error_code ec;
    const fs::path direct = dir / std::string(id);
    if (fs::is_regular_file(direct, ec))
        return direct;
    // "vendor-app.desktop" may also live at vendor/app.desktop.
    for (std::size_t dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
        const fs::path sub = dir / std::string(id.substr(0, dash));
        if (fs::is_directory(sub, ec))
            if (auto found = findIn(sub, id.substr(dash + 1)))
                return found;
    }
    return std::nullopt;
}

struct UsableEntry {
    DesktopEntry entry;
    fs::path path;
};

std::optional<UsableEntry> usableEntry(const std::string& desktopId)
{
    const auto path = findDesktopEntry(desktopId);
    if (!path)
        return std::nullopt;
    const auto text = readFile(*path);
    if (!text)
        return std::nullopt;
    auto entry = parseDesktopEntry(*text);
    if (!entry || entry->hidden || (!entry->tryExec.empty() && !programExists(entry->tryExec)))
        return std::nullopt;
    return UsableEntry{std::move(*entry), *path};
}

bool isDesktopId(std::string_view id) { return id.size() > 8 && id.substr(id.size() - 8) == ".desktop"; }

} // namespace

std::optional<fs::path> findDesktopEntry(const std::string& desktopId)
{
    if (!isDesktopId(desktopId) || desktopId.find('/') != std::string::npos)
        return std::nullopt;
    if (auto found = findIn(dataHome() / "applications", desktopId))
        return found;
    for (const auto& dir : dataDirs())
        if (auto found = findIn(dir / "applications", desktopId))
            return found;
    return std::nullopt;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text)
{
    const auto keys = readGroup(text, "Desktop Entry");
    const auto exec = keys.find("Exec");
    if (exec == keys.end())
        return std::nullopt;
    DesktopEntry entry;
    entry.exec = unescapeValue(exec->second);
    if (auto it = keys.find("Name"); it != keys.end())
        entry.name = unescapeValue(it->second);
    if (auto it = keys.find("Icon"); it != keys.end())
        entry.icon = unescapeValue(it->second);
    if (auto it = keys.find("TryExec"); it != keys.end())
        entry.tryExec = unescapeValue(it->second);
    if (auto it = keys.find("Hidden"); it != keys.end())
        entry.hidden = it->second == "true";
    return entry;
}

std::optional<std::string> defaultApplicationFor(const std::string& mimeType)
{
    const auto files = associationFiles();
    std::vector<std::string> texts;
    for (const auto& file : files)
        texts.push_back(readFile(file).value_or(std::string()));

    // Explicit defaults first: the first installed entry of the highest file that names any.
    for (const auto& text : texts) {
        const auto defaults = readGroup(text, "Default Applications");
        const auto it = defaults.find(mimeType);
        if (it == defaults.end())
            continue;
        for (const auto& id : splitList(it->second, ';'))
            if (usableEntry(id))
                return id;
    }

    // Otherwise the associations: those added by the files, then those the installed entries
    // declare (mimeinfo.cache), less the ones a file of higher or equal rank removed.
    std::set<std::string> removed;
    for (const auto& text : texts) {
        const auto removals = readGroup(text, "Removed Associations");
        if (auto it = removals.find(mimeType); it != removals.end())
            for (const auto& id : splitList(it->second, ';'))
                removed.insert(id);
        const auto added = readGroup(text, "Added Associations");
        if (auto it = added.find(mimeType); it != added.end())
            for (const auto& id : splitList(it->second, ';'))
                if (!removed.count(id) && usableEntry(id))
                    return id;
    }
    std::vector<fs::path> appDirs{dataHome() / "applications"};
    for (const auto& dir : dataDirs())
        appDirs.push_back(dir / "applications");
    for (const auto& dir : appDirs) {
        const auto text = readFile(dir / "mimeinfo.cache");
        if (!text)
            continue;
        const auto cache = readGroup(*text, "MIME Cache");
        if (auto it = cache.find(mimeType); it != cache.end())
            for (const auto& id : splitList(it->second, ';'))
                if (!removed.count(id) && usableEntry(id))
                    return id;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> splitExecLine(std::string_view exec)
{
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()
                       && (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) {
                args.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '\\' && i + 1 < exec.size()) {
            // Outside quotes the desktop-entry standard wants reserved characters quoted; lines in the wild
            // escape them with a backslash instead, which reads the same way.
            current += exec[++i];
        } else {
            current += c;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        args.push_back(std::move(current));
    return args;
}

std::optional<std::vector<std::string>> expandExecLine(std::string_view exec, const std::string& url,
                                                       const std::string& name, const std::string& icon,
                                                       const std::string& entryPath)
{
    const auto split = splitExecLine(exec);
    if (!split || split->empty())
        return std::nullopt;
    // The program itself must be named plainly: a field code there would run the address.
    const std::string& program = split->front();
    for (std::size_t i = 0; i + 1 < program.size(); ++i) {
        if (program[i] == '%') {
            if (program[i + 1] != '%')
                return std::nullopt;
            ++i;
        }
    }
    std::vector<std::string> argv;
    bool urlPlaced = false;
    for (const auto& arg : *split) {
        if (arg == "%i") {
            if (!icon.empty()) {
                argv.emplace_back("--icon");
                argv.push_back(icon);
            }
            continue;
        }
        std::string expanded;
        bool onlyCodes = !arg.empty(); // the argument held field codes and nothing else
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%' || i + 1 >= arg.size()) {
                expanded += arg[i];
                onlyCodes = false;
                continue;
            }
            switch (arg[++i]) {
            case 'u':
            case 'U':
            case 'f':
            case 'F':
                expanded += url;
                urlPlaced = true;
                break;
            case 'c':
                expanded += name;
                break;
            case 'k':
                expanded += entryPath;
                break;
            case '%':
                expanded += '%';
                onlyCodes = false;
                break;
            default:
                // %i inside an argument, the deprecated %d %D %n %N %v %m, and unknown codes.
                break;
            }
        }
        // A field code that expands to nothing takes its argument with it.
        if (onlyCodes && expanded.empty())
            continue;
        argv.push_back(std::move(expanded));
    }
    if (argv.empty() || argv.front().empty())
        return std::nullopt;
    // An entry that takes no file or address still gets the address, as the desktop's launchers do.
    if (!urlPlaced)
        argv.push_back(url);
    return argv;
}

std::optional<std::vector<std::string>> registeredBrowserCommand(const std::string& url)
{
    if (auto argv = desktopBrowserCommand(url))
        return argv;
    if (auto argv = alternativeBrowserCommand(url))
        return argv;
    return environmentBrowserCommand(url);
}

std::optional<std::vector<std::string>> alternativeBrowserCommand(const std::string& url)
{
    // Debian's alternatives system keeps the chosen browser behind this name in the PATH.
    if (auto path = findProgram("x-www-browser"))
        return std::vector<std::string>{*path, url};
    return std::nullopt;
}

std::optional<std::vector<std::string>> environmentBrowserCommand(const std::string& url)
{
    for (const auto& command : splitList(env("BROWSER"), ':')) {
        auto argv = splitExecLine(command);
        if (!argv || argv->empty())
            continue;
        bool placed = false;
        for (auto& arg : *argv) {
            std::string expanded;
            for (std::size_t i = 0; i < arg.size(); ++i) {
                if (arg[i] == '%' && i + 1 < arg.size() && (arg[i + 1] == 's' || arg[i + 1] == '%')) {
                    placed |= arg[i + 1] == 's';
                    expanded += arg[i + 1] == 's' ? url : std::string("%");
                    ++i;
                } else {
                    expanded += arg[i];
                }
            }
            arg = std::move(expanded);
        }
        if (!placed)
            argv->push_back(url);
        if (!argv->front().empty() && findProgram(argv->front()))
            return argv;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> desktopBrowserCommand(const std::string& url)
{
    for (const char* mimeType : {"text/html", "x-scheme-handler/http"}) {
        const auto id = defaultApplicationFor(mimeType);
        if (!id)
            continue;
        const auto usable = usableEntry(*id);
        if (!usable)
            continue;
        if (auto argv = expandExecLine(usable->entry.exec, url, usable->entry.name, usable->entry.icon,
                                       usable->path.string()))
            return argv;
    }
    return std::nullopt;
}

bool startDetached(const std::vector<std::string>& argv)
{
    if (const auto& hook = startHook())
        return hook(argv);
    if (argv.empty() || argv.front().empty())
        return false;
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    return QProcess::startDetached(QString::fromStdString(argv.front()), args);
}

void setStartDetachedHook(StartDetachedHook hook) { startHook() = std::move(hook); }

} // namespace sys
