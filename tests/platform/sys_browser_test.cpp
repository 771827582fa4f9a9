// The registered browser: Exec lines, desktop entries, the mimeapps.list search in a private set of
// XDG directories, starting a program without a shell, and the recording hooks.
#include "platform/sys/browser.h"
#include "platform/sys/openurl.h"
#include "tests/support/wait.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// The one address every test passes in. The cases compare against it, so a failure shows exactly
// where the address ended up in the argument vector.
const std::string url = "http://192.168.0.125";

// One Exec line case: the line, the icon to offer for %i, and the argument vector it must expand
// to. An empty optional means expandExecLine must reject the line.
struct ExecCase {
    const char* name;
    const char* exec;
    std::optional<Args> expected;
    // Defaults to empty. The "icon missing" case relies on that to show %i disappearing when there
    // is no icon.
    std::string icon = {};
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class ExecLines : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecLines, ExpandToTheArgumentVector)
{
    const auto& c = GetParam();
    // The name "Web Browser" and the path "/apps/web.desktop" are what the %c and %k case expects
    // to see.
    EXPECT_EQ(sys::expandExecLine(c.exec, url, "Web Browser", c.icon, "/apps/web.desktop"), c.expected) << c.exec;
}

INSTANTIATE_TEST_SUITE_P(
    FreedesktopRules, ExecLines,
    ::testing::Values(
        ExecCase{"url code", "firefox %u", Args{"firefox", url}},
        ExecCase{"list code", "browser --new-window %U", Args{"browser", "--new-window", url}},
        ExecCase{"file codes", "viewer %f", Args{"viewer", url}},
        ExecCase{"file list code", "viewer %F", Args{"viewer", url}},
        ExecCase{"no code appends the address", "browser --private", Args{"browser", "--private", url}},
        ExecCase{"quoted program with blanks", "\"/opt/My Browser/browser\" %u", Args{"/opt/My Browser/browser", url}},
        ExecCase{"code inside an argument", "browser --url=%u", Args{"browser", "--url=" + url}},
        ExecCase{"icon", "browser %i %u", Args{"browser", "--icon", "web", url}, "web"},
        ExecCase{"icon missing", "browser %i %u", Args{"browser", url}},
        ExecCase{"name and entry path", "browser --class %c --desktop %k %u",
                 Args{"browser", "--class", "Web Browser", "--desktop", "/apps/web.desktop", url}},
        ExecCase{"deprecated codes dropped", "browser %d %D %n %N %v %m %u", Args{"browser", url}},
        ExecCase{"percent sign", "browser --zoom=100%% %u", Args{"browser", "--zoom=100%", url}},
        ExecCase{"escapes inside quotes", R"(browser "a \"b\" \$HOME \\ \`x\`" %u)",
                 Args{"browser", "a \"b\" $HOME \\ `x`", url}},
        ExecCase{"shell characters stay plain", "browser ';' $(id) %u", Args{"browser", "';'", "$(id)", url}},
        ExecCase{"repeated blanks", "  browser   %u    --x  ", Args{"browser", url, "--x"}},
        ExecCase{"empty quoted argument", "browser \"\" %u", Args{"browser", "", url}},
        ExecCase{"open quote", "browser \"%u", std::nullopt},
        ExecCase{"empty line", "", std::nullopt},
        ExecCase{"blank line", "   ", std::nullopt},
        ExecCase{"code as the program", "%u", std::nullopt},
        ExecCase{"code inside the program", "browser%u --x", std::nullopt}));

// The address is never split on blanks or shell characters, whether it replaces %u or is appended,
// because it is inserted as one finished element.
TEST(ExecLines, AddressWithBlanksAndShellCharactersStaysOneArgument)
{
    const std::string odd = "http://host/a b;c&d|e$(f)";
    EXPECT_EQ(sys::expandExecLine("browser %u", odd), (Args{"browser", odd}));
    EXPECT_EQ(sys::expandExecLine("browser", odd), (Args{"browser", odd}));
}

// Splitting alone: inside double quotes a backslash escapes the quote, and outside quotes a
// backslash keeps a blank inside the word. An unclosed quote yields an empty optional.
TEST(ExecLines, SplitKeepsQuotedBlanks)
{
    EXPECT_EQ(sys::splitExecLine(R"(sh -c "echo \"hi there\"")"), (Args{"sh", "-c", "echo \"hi there\""}));
    EXPECT_EQ(sys::splitExecLine(R"(a\ b c)"), (Args{"a b", "c"}));
    EXPECT_FALSE(sys::splitExecLine("a \"b"));
}

TEST(DesktopEntry, ReadsOnlyTheMainGroupAndUndoesValueEscapes)
{
    // Only keys under [Desktop Entry] count. Exec in an action group before it and Hidden in a
    // group after it are ignored. The localized Name[de] does not replace Name, and blanks around
    // the value and the '=' are trimmed.
    const auto entry = sys::parseDesktopEntry("# comment\n"
                                              "[Desktop Action new-window]\n"
                                              "Exec=wrong --new-window\n"
                                              "[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name[de]=Netz\n"
                                              "Name=Web\\sBrowser\n"
                                              "Icon = web-icon \n"
                                              "Exec=\"/opt/a b/web\" --arg=x\\\\y\\ty %u\n"
                                              "TryExec=/opt/a b/web\n"
                                              "[Other]\n"
                                              "Hidden=true\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Web Browser");
    EXPECT_EQ(entry->icon, "web-icon");
    // The file text --arg=x\\y\ty unescapes to x, one backslash, y, a tab, then y. The quotes stay
    // because Exec is split later by the Exec rules.
    EXPECT_EQ(entry->exec, "\"/opt/a b/web\" --arg=x\\y\ty %u");
    EXPECT_EQ(entry->tryExec, "/opt/a b/web");
    // Hidden=true sits in [Other], so it does not hide this entry.
    EXPECT_FALSE(entry->hidden);
    // An entry without Exec is rejected, and so is a key that comes before any group header.
    EXPECT_FALSE(sys::parseDesktopEntry("[Desktop Entry]\nName=No exec\n"));
    EXPECT_FALSE(sys::parseDesktopEntry("Exec=outside a group\n"));
}

// A private set of XDG directories for one test; the real ones come back afterwards.
class BrowserRegistry : public ::testing::Test {
protected:
    // Each variable is saved before it is overwritten, with an unset one stored as an empty
    // optional, so TearDown can tell unset from empty when it restores. Config home, config dirs,
    // data home and two data dirs all point into the temporary folder.
    void SetUp() override
    {
        // An assertion failing here ends SetUp before any variable is touched.
        ASSERT_TRUE(m_dir.isValid());
        m_root = fs::path(m_dir.path().toStdString());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                 "XDG_CURRENT_DESKTOP", "PATH", "BROWSER"}) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_root / "etc-xdg").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        // share1 precedes share2 in this colon-separated list. Several tests use that order to
        // check which directory wins.
        setenv("XDG_DATA_DIRS", ((m_root / "share1").string() + ":" + (m_root / "share2").string()).c_str(), 1);
        // With no desktop named, only the plain mimeapps.list files count until a test sets one.
        unsetenv("XDG_CURRENT_DESKTOP");
        // The machine's own x-www-browser and $BROWSER stay out of the test.
        fs::create_directories(m_root / "bin");
        // PATH holds only an empty folder, so program lookups find only what a test puts there.
        setenv("PATH", (m_root / "bin").c_str(), 1);
        unsetenv("BROWSER");
    }

    // gtest runs this even after an assertion fails in the test body, so the real environment
    // always comes back.
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Creates any missing parent folders under the temporary root. The stream is a temporary that
    // closes at the end of the statement, so the file is complete before the next lookup reads it.
    void write(const fs::path& relative, const std::string& text)
    {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    // Writes a minimal application entry under dataDir/applications. Its Name is the relative
    // path. The relative path may contain a subfolder, as in the vendor case, and extra lines such
    // as "Hidden=true\n" are appended after Exec.
    void entry(const fs::path& dataDir, const std::string& relative, const std::string& exec,
               const std::string& extra = {})
    {
        write(dataDir / "applications" / relative,
              "[Desktop Entry]\nType=Application\nName=" + relative + "\nExec=" + exec + "\n" + extra);
    }

    // Protected so derived fixtures can build paths for scripts and symlinks.
    fs::path m_root;

private:
    // Removes the folder and everything written into it when the fixture is destroyed.
    QTemporaryDir m_dir;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// With empty directories, an empty PATH and no $BROWSER, neither lookup has anything to fall back
// on.
TEST_F(BrowserRegistry, NothingRegisteredGivesNothing)
{
    EXPECT_FALSE(sys::defaultApplicationFor("text/html"));
    EXPECT_FALSE(sys::registeredBrowserCommand(url));
}

// The trailing semicolon in the list is accepted. The quoted program path with a blank stays one
// argument, and %U becomes the address.
TEST_F(BrowserRegistry, UserDefaultGivesItsExecLine)
{
    entry("share1", "web.desktop", "\"/opt/Web Browser/web\" --new-tab %U");
    write("config/mimeapps.list", "[Default Applications]\ntext/html=web.desktop;\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "web.desktop");
    EXPECT_EQ(sys::registeredBrowserCommand(url), (Args{"/opt/Web Browser/web", "--new-tab", url}));
}

// The list is tried in order. missing.desktop has no file, hidden.desktop has Hidden=true, and
// needs.desktop names a TryExec program that does not exist, so good.desktop from share2 is
// chosen.
TEST_F(BrowserRegistry, FirstInstalledUsableDefaultWins)
{
    entry("share1", "hidden.desktop", "hidden %u", "Hidden=true\n");
    entry("share1", "needs.desktop", "needs %u", "TryExec=/nonexistent/program\n");
    entry("share2", "good.desktop", "good %u");
    write("config/mimeapps.list",
          "[Default Applications]\ntext/html=missing.desktop;hidden.desktop;needs.desktop;good.desktop;\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "good.desktop");
}

// A data directory's list loses to the user's config list. gnome-mimeapps.list is read only once
// XDG_CURRENT_DESKTOP names that desktop, and then it beats the plain list in the same folder. The
// variable is colon separated, and its "GNOME" element matches the lowercase file prefix.
TEST_F(BrowserRegistry, HigherFilesAndDesktopSpecificListsComeFirst)
{
    entry("share1", "system.desktop", "system %u");
    entry("share1", "user.desktop", "user %u");
    entry("share1", "gnome.desktop", "gnome %u");
    write("share1/applications/mimeapps.list", "[Default Applications]\ntext/html=system.desktop\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "system.desktop");
    write("config/mimeapps.list", "[Default Applications]\ntext/html=user.desktop\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "user.desktop");
    write("config/gnome-mimeapps.list", "[Default Applications]\ntext/html=gnome.desktop\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "user.desktop"); // another desktop's list
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "gnome.desktop");
}

// A defaults.list in a data directory's applications folder also supplies defaults.
TEST_F(BrowserRegistry, OlderDefaultsListIsRead)
{
    entry("share2", "legacy.desktop", "legacy %u");
    write("share2/applications/defaults.list", "[Default Applications]\ntext/html=legacy.desktop\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "legacy.desktop");
}

// A desktop file id joins subfolders with '-', so applications/vendor/web-browser.desktop answers
// to vendor-web-browser.desktop.
TEST_F(BrowserRegistry, EntryInAVendorFolderIsFoundByItsId)
{
    entry("data", "vendor/web-browser.desktop", "vendor-web %u");
    write("config/mimeapps.list", "[Default Applications]\ntext/html=vendor-web-browser.desktop\n");
    const auto path = sys::findDesktopEntry("vendor-web-browser.desktop");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, m_root / "data/applications/vendor/web-browser.desktop");
    EXPECT_EQ(sys::registeredBrowserCommand(url), (Args{"vendor-web", url}));
    // An id that climbs out with ".." or lacks the .desktop suffix finds nothing.
    EXPECT_FALSE(sys::findDesktopEntry("../escape.desktop"));
    EXPECT_FALSE(sys::findDesktopEntry("not-a-desktop-file"));
}

// The same id exists in data home and in a data dir, and the data home copy is used.
TEST_F(BrowserRegistry, UserEntryHidesTheSystemOne)
{
    entry("share1", "web.desktop", "system-web %u");
    entry("data", "web.desktop", "user-web %u");
    write("config/mimeapps.list", "[Default Applications]\ntext/html=web.desktop\n");
    EXPECT_EQ(sys::registeredBrowserCommand(url), (Args{"user-web", url}));
}

// With no default, mimeinfo.cache lists candidates, and [Removed Associations] strikes names out.
// The first lookup reads removed;cached, drops removed and gives cached. Then etc-xdg adds
// removed;added, the removal still drops removed, and added comes before the cache's entries.
TEST_F(BrowserRegistry, WithoutADefaultTheAssociationsServeLessTheRemovedOnes)
{
    entry("share1", "removed.desktop", "removed %u");
    entry("share1", "added.desktop", "added %u");
    entry("share1", "cached.desktop", "cached %u");
    write("config/mimeapps.list", "[Removed Associations]\ntext/html=removed.desktop;\n");
    write("share1/applications/mimeinfo.cache", "[MIME Cache]\ntext/html=removed.desktop;cached.desktop;\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "cached.desktop");
    write("etc-xdg/mimeapps.list", "[Added Associations]\ntext/html=removed.desktop;added.desktop;\n");
    EXPECT_EQ(sys::defaultApplicationFor("text/html"), "added.desktop");
}

// When no handler is registered for text/html, the x-scheme-handler/http handler is used.
TEST_F(BrowserRegistry, HttpSchemeHandlerServesWhenNoHtmlHandlerIs)
{
    entry("share1", "http.desktop", "http-browser %u");
    write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=http.desktop\n");
    EXPECT_EQ(sys::registeredBrowserCommand(url), (Args{"http-browser", url}));
}

// The lookup order of a Debian desktop, with real programs: each browser is a script that records its
// name and arguments in a file, and the command found is started as the console starts it.
struct OrderCase {
    const char* name;
    bool html;        // a desktop entry registered as default for text/html
    bool http;        // one registered for x-scheme-handler/http
    bool alternative; // /usr/bin/x-www-browser -> /etc/alternatives/x-www-browser -> a browser
    const char* browserVariable; // $BROWSER, or nullptr for none
    std::optional<Args> expected; // what the started browser records: its name, then its arguments
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Adds real executable browsers, so a lookup can be followed through to an actual start.
class BrowserRecorder : public BrowserRegistry {
protected:
    // A browser that writes its name and arguments, one a line, into the file "record".
    fs::path recorder(const std::string& name)
    {
        // The script prints its name and each argument on its own line into record.part, then
        // moves that file to record. Because of the rename, record only ever appears complete, and
        // recorded() cannot read half a file.
        const fs::path path = m_root / "browsers" / name;
        write(fs::path("browsers") / name,
              "#!/bin/sh\nprintf '%s\\n' " + name + " \"$@\" > '" + (m_root / "record.part").string()
                  + "'\n/bin/mv '" + (m_root / "record.part").string() + "' '" + (m_root / "record").string()
                  + "'\n");
        // The owner and group execute bits are what make the script startable directly.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        return path;
    }

    // Returns the recorded lines, the browser's name first, or nothing if no record appears within
    // the wait.
    std::optional<Args> recorded()
    {
        const fs::path record = m_root / "record";
        // The browser is started detached, so the record appears some time after startDetached
        // returns. 5000 ms bounds the wait.
        if (!testsupport::waitUntil([&] { return fs::exists(record); }, 5000))
            return std::nullopt;
        std::ifstream in(record);
        Args lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// Adds the parameter interface to the recording fixture, which already derives from
// ::testing::Test.
class BrowserOrder : public BrowserRecorder, public ::testing::WithParamInterface<OrderCase> {};

// Each flag adds one source: an html default in the user config, an http default in share2's list,
// the alternative as a symlink chain ending in a script, and $BROWSER. env-browser is always
// copied into the test PATH, so $BROWSER commands can find it there.
TEST_P(BrowserOrder, FirstRegisteredBrowserOpensTheAddress)
{
    const auto& c = GetParam();
    if (c.html) {
        entry("share1", "html-browser.desktop", recorder("html-browser").string() + " --new-window %u");
        write("config/mimeapps.list", "[Default Applications]\ntext/html=html-browser.desktop\n");
    }
    if (c.http) {
        entry("share2", "http-browser.desktop", recorder("http-browser").string() + " %U");
        write("share2/applications/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=http-browser.desktop\n");
    }
    if (c.alternative) {
        fs::create_directories(m_root / "etc/alternatives");
        // bin/x-www-browser leads through etc/alternatives to alt-browser. The script records its
        // own name, not the path it was started by.
        fs::create_symlink(recorder("alt-browser"), m_root / "etc/alternatives/x-www-browser");
        fs::create_symlink(m_root / "etc/alternatives/x-www-browser", m_root / "bin/x-www-browser");
    }
    recorder("env-browser");
    fs::copy_file(m_root / "browsers/env-browser", m_root / "bin/env-browser");
    if (c.browserVariable)
        setenv("BROWSER", c.browserVariable, 1);

    const auto argv = sys::registeredBrowserCommand(url);
    // Checked first, so a missing command where one is expected stops the test before
    // dereferencing.
    ASSERT_EQ(argv.has_value(), c.expected.has_value());
    if (!argv)
        return;
    // Starts the real script, which proves the found command actually runs.
    ASSERT_TRUE(sys::startDetached(*argv));
    EXPECT_EQ(recorded(), c.expected);
}

// The order is html default, http default, x-www-browser, then $BROWSER. $BROWSER holds
// colon-separated commands, and the first whose program exists on PATH is used, with %s replaced
// and %% made one percent sign. Worked: "no-such-browser %s:env-browser -p" skips the first
// command, and the second has no %s, so the address is appended: {"env-browser", "-p", url}.
INSTANTIATE_TEST_SUITE_P(
    Debian, BrowserOrder,
    ::testing::Values(
        OrderCase{"html default before everything", true, true, true, "env-browser", Args{"html-browser", "--new-window", url}},
        OrderCase{"http default next", false, true, true, "env-browser", Args{"http-browser", url}},
        OrderCase{"then the alternative", false, false, true, "env-browser", Args{"alt-browser", url}},
        OrderCase{"then the environment", false, false, false, "env-browser", Args{"env-browser", url}},
        OrderCase{"environment placeholder", false, false, false, "env-browser --url=%s --zoom=90%%",
                  Args{"env-browser", "--url=" + url, "--zoom=90%"}},
        OrderCase{"first existing environment command", false, false, false, "no-such-browser %s:env-browser -p",
                  Args{"env-browser", "-p", url}},
        OrderCase{"none", false, false, false, nullptr, std::nullopt},
        OrderCase{"environment without an existing program", false, false, false, "no-such-browser", std::nullopt},
        OrderCase{"empty environment", false, false, false, "", std::nullopt}));

// gone.desktop's TryExec target is missing, so both registrations are unusable. The fallback
// command is the x-www-browser path in PATH as given, followed by the address.
TEST_F(BrowserRegistry, UnusableDesktopDefaultFallsBackToTheAlternative)
{
    entry("share1", "gone.desktop", "gone %u", "TryExec=/nonexistent/browser\n");
    write("config/mimeapps.list", "[Default Applications]\ntext/html=gone.desktop\nx-scheme-handler/http=gone.desktop\n");
    write("bin/x-www-browser", "#!/bin/sh\n");
    fs::permissions(m_root / "bin/x-www-browser", fs::perms::owner_all);
    EXPECT_EQ(sys::registeredBrowserCommand(url), (Args{(m_root / "bin/x-www-browser").string(), url}));
    // Not executable: no alternative.
    fs::permissions(m_root / "bin/x-www-browser", fs::perms::owner_read);
    EXPECT_FALSE(sys::registeredBrowserCommand(url));
}

// An https link is opened by the handler registered for x-scheme-handler/http, and the address
// reaches the program unchanged.
TEST_F(BrowserRecorder, WebLinkOpensInTheSameBrowser)
{
    entry("share1", "web.desktop", recorder("web").string() + " %u");
    write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
    EXPECT_TRUE(sys::openUrl(QStringLiteral("https://tarnex.example/tessivo")));
    EXPECT_EQ(recorded(), (Args{"web", "https://tarnex.example/tessivo"}));
}

// Records each start instead of starting anything.
class StartRecorder : public ::testing::Test {
protected:
    // The hooks replace the real actions: starts are recorded and reported as successful, and
    // openUrl calls are recorded and reported as failures. So the results a caller sees are the
    // hooks' return values. Both lambdas capture this fixture.
    void SetUp() override
    {
        sys::setStartDetachedHook([this](const Args& argv) {
            started.push_back(argv);
            return true;
        });
        sys::setOpenUrlHook([this](const QString& address) {
            opened.push_back(address);
            return false;
        });
    }
    void TearDown() override
    {
        // Empty functions remove the hooks, so later tests start real programs again.
        sys::setStartDetachedHook({});
        sys::setOpenUrlHook({});
    }
    std::vector<Args> started;
    std::vector<QString> opened;
};

// Every call reaches a hook, and two identical openUrl calls are both recorded.
TEST_F(StartRecorder, HooksReceiveTheArgumentsAndGiveTheResult)
{
    EXPECT_TRUE(sys::startDetached({"web", "--new-tab", url}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (Args{"web", "--new-tab", url}));
    EXPECT_FALSE(sys::openUrl("http://www.example.com/"));
    EXPECT_FALSE(sys::openUrl("http://www.example.com/"));
    EXPECT_EQ(opened, (std::vector<QString>{"http://www.example.com/", "http://www.example.com/"}));
}

// No fixture runs here, so touch is found on the machine's real PATH.
TEST(StartDetached, StartsTheProgramWithoutAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A shell would split this name and run "id"; started directly it is one file name.
    const std::string name = dir.path().toStdString() + "/a b;id>x $(id)";
    ASSERT_TRUE(sys::startDetached({"touch", name}));
    // The start is detached and returns before touch finishes, so the test waits for the file.
    EXPECT_TRUE(testsupport::waitUntil([&] { return fs::exists(name); }, 5000));
    EXPECT_FALSE(fs::exists(dir.path().toStdString() + "/x"));
}

// Each of these reports failure rather than a launch: an empty vector, an empty program name, and
// a program path that does not exist.
TEST(StartDetached, EmptyOrMissingProgramFails)
{
    EXPECT_FALSE(sys::startDetached({}));
    EXPECT_FALSE(sys::startDetached({""}));
    EXPECT_FALSE(sys::startDetached({"/nonexistent/program/for/the/test"}));
}

} // namespace
