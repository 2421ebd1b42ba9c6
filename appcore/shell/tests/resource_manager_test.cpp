// SPDX-License-Identifier: MIT
#include "appcore/shell/gw_resource_manager.h"
#include "appcore/shell/klb_resource_manager.h"
#include "platform/klb_alert_manager.h"
#include "platform/tests/temp_folder.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QMenu>
#include "testsupport/qtest_in_gtest.h"
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Exercises how resources get from the application's bundle into the user's support folder, and
// how lists, menus and pop-ups are built from both. Installing compares content hashes: the
// bundle's copy, the installed file and the hash recorded in the defaults decide between doing
// nothing, replacing silently and asking. A test responder answers the alerts, so its responses
// must be queued before the call that asks. The last case runs the same steps on the resources in
// the source tree.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text also
// fails when the file is missing.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses the manager's own hash function, so the tests check which content was recorded and not how
// the hash is computed.
std::string md5(const std::string& text) {
    return KLBResourceManager::md5HashForData(QByteArray::fromStdString(text)).toStdString();
}

QStringList titles(const QMenu* menu) {
    QStringList list;
    for (const QAction* a : menu->actions()) list << a->text();
    return list;
}

// Returns a list rather than one title, so that two checked entries at once would show as a
// failure.
QStringList checked(const QMenu* menu) {
    QStringList list;
    for (const QAction* a : menu->actions())
        if (a->isChecked()) list << a->text();
    return list;
}

QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

// A bundle and a support folder of the test's own: cases run in one process must not
// see each other's resources.
struct Folders : ::testing::Test {
    // The order matters: members are initialised from top to bottom, and each path is built from
    // the one above it.
    TempFolder temp;
    fs::path root = temp.path() / "resources-test";
    fs::path bundle = root / "bundle";
    fs::path support = root / "support";
    platform::UserDefaults defaults{""};
    // The support folder is left unmade, so installing has to create it and its subfolders.
    Folders() { fs::create_directories(bundle); }
};

} // namespace

using KLBResourceManagerTest = Folders;

// One file goes through its states in order, each step relying on the file and the recorded hash
// left by the one before.
TEST_F(KLBResourceManagerTest, InstallsFreshLeavesCustomisedAloneAndUpdatesUnchanged) {
    KLBAlertTestResponder responder;
    KLBResourceManager manager(defaults, bundle, support);
    const QString folder = QStringLiteral("Orvelle Software/Themes v2");
    const fs::path appCopy = bundle / "Night.theme";
    const fs::path installed = support / "Orvelle Software/Themes v2/Night.theme";

    // Fresh.
    write(appCopy, "{\"v\": 1}");
    manager.installResource(appCopy, folder);
    EXPECT_EQ(read(installed), "{\"v\": 1}");
    EXPECT_EQ(defaults.stringForKey("resource - Night.theme"), md5("{\"v\": 1}"));

    // Up to date: nothing is written, not even the defaults.
    defaults.removeObjectForKey("resource - Night.theme");
    manager.installResource(appCopy, folder);
    EXPECT_FALSE(defaults.objectForKey("resource - Night.theme"));
    // Put back so that the installed file matches its record again, which is what marks it as
    // unchanged by the user in the next step.
    defaults.setString("resource - Night.theme", md5("{\"v\": 1}"));

    // Unchanged by the user: a newer copy replaces it without asking.
    write(appCopy, "{\"v\": 2}");
    // The installed hash equals the recorded one while the bundle's differs, so there is nothing
    // of the user's to lose.
    manager.installResource(appCopy, folder);
    EXPECT_EQ(read(installed), "{\"v\": 2}");
    EXPECT_EQ(defaults.stringForKey("resource - Night.theme"), md5("{\"v\": 2}"));
    EXPECT_TRUE(responder.shownAlerts().isEmpty());

    // Customised: asked; Cancel keeps the user's file and is remembered.
    write(installed, "{\"mine\": true}");
    write(appCopy, "{\"v\": 3}");
    // Responses are indexes into the alert's buttons: 0 is "Replace", 1 is "Cancel".
    responder.queueResponse(1);
    manager.installResource(appCopy, folder);
    // An ASSERT, because front() on an empty list would be undefined.
    ASSERT_EQ(responder.shownAlerts().size(), 1);
    const KLBAlert alert = responder.shownAlerts().front();
    EXPECT_EQ(alert.title, "Update");
    EXPECT_EQ(alert.message, "'Night.theme' has been updated, but you have customized the currently installed copy.  "
                             "Would you like to replace your existing copy with the newest version?");
    EXPECT_EQ(alert.buttons, (QStringList{"Replace", "Cancel"}));
    EXPECT_EQ(read(installed), "{\"mine\": true}");
    // The hash of the refused version is kept under a key of its own, so the record of what was
    // installed stays separate.
    EXPECT_EQ(defaults.stringForKey("declined resource - Night.theme"), md5("{\"v\": 3}"));
    manager.installResource(appCopy, folder); // not asked again for the same version
    EXPECT_EQ(responder.shownAlerts().size(), 1);

    // A newer version is offered again; Replace installs it.
    write(appCopy, "{\"v\": 4}");
    // The hash of version 4 differs from the declined one of version 3, so the question comes up
    // again.
    responder.queueResponse(0);
    manager.installResource(appCopy, folder);
    EXPECT_EQ(responder.shownAlerts().size(), 2);
    EXPECT_EQ(read(installed), "{\"v\": 4}");
    EXPECT_EQ(defaults.stringForKey("resource - Night.theme"), md5("{\"v\": 4}"));
}

// With no recorded hash the installed file cannot be shown to be unchanged, so the user is asked
// before it is replaced.
TEST_F(KLBResourceManagerTest, AFileFoundBeforeAnyRecordCountsAsCustomised) {
    KLBAlertTestResponder responder;
    KLBResourceManager manager(defaults, bundle, support);
    write(bundle / "Github.css", "body {}");
    write(support / "Orvelle Software/CSS/Github.css", "body { color: red }");
    responder.queueResponse(1);
    // Takes the files with this extension from the bundle; here that is Github.css alone, hence a
    // single alert.
    manager.installDefaultResourcesForExtension(QStringLiteral("css"), QStringLiteral("Orvelle Software/CSS"));
    EXPECT_EQ(responder.shownAlerts().size(), 1);
    EXPECT_EQ(read(support / "Orvelle Software/CSS/Github.css"), "body { color: red }");

    // An empty application copy and no installed file compare equal: nothing is made.
    write(bundle / "Empty.css", "");
    manager.installResource(bundle / "Empty.css", QStringLiteral("Orvelle Software/CSS"));
    EXPECT_FALSE(fs::exists(support / "Orvelle Software/CSS/Empty.css"));

    EXPECT_EQ(KLBResourceManager::md5HashForData(QByteArray()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(KLBResourceManagerTest, ListsBothPlacesOnceInFileManagerOrderAndPrefersTheUsersCopy) {
    KLBResourceManager manager(defaults, bundle, support);
    write(bundle / "Github.css", "a");
    write(bundle / "Plain.css", "a");
    const fs::path user = support / "Orvelle Software/CSS";
    // Each name tests a rule: Github.css exists in both places, Alpha 9 and 10 need numeric
    // sorting, zeta needs sorting that ignores case, Upper.CSS shows that the extension is matched
    // exactly, and Backup.css.bak that it must come last.
    for (const char* name : {"Github.css", "zeta.css", "Alpha 10.css", "Alpha 9.css", "Upper.CSS", "Backup.css.bak"})
        write(user / name, "b");
    const QString folder = QStringLiteral("Orvelle Software/CSS");
    // The last argument decides whether the user's folder counts: true merges both places and
    // lists Github once, false leaves the bundle's two names.
    EXPECT_EQ(manager.resourceListForExtension(QStringLiteral("css"), folder, true),
              (QStringList{"Alpha 9", "Alpha 10", "Github", "Plain", "zeta"}));
    EXPECT_EQ(manager.resourceListForExtension(QStringLiteral("css"), folder, false),
              (QStringList{"Github", "Plain"}));
    // The support folder is searched first; Plain exists only in the bundle and is found there.
    EXPECT_EQ(manager.filePathForResourceNamed(QStringLiteral("Github"), QStringLiteral("css"), folder), user / "Github.css");
    EXPECT_EQ(manager.filePathForResourceNamed(QStringLiteral("Plain"), QStringLiteral("css"), folder), bundle / "Plain.css");
    EXPECT_FALSE(manager.filePathForResourceNamed(QStringLiteral("None"), QStringLiteral("css"), folder));
}

TEST_F(KLBResourceManagerTest, InstallingFromTextAsksBeforeReplacing) {
    KLBAlertTestResponder responder;
    GWResourceManager manager(defaults, bundle, support);
    EXPECT_TRUE(manager.installTheme(QStringLiteral("{\"a\": 1}"), QStringLiteral("Dusk")));
    const fs::path path = support / "Orvelle Software/Themes v2/Dusk.theme";
    EXPECT_EQ(read(path), "{\"a\": 1}");
    // Text installs are recorded too, so a later install can tell whether the file was edited
    // since.
    EXPECT_EQ(defaults.stringForKey("resource - Dusk.theme"), md5("{\"a\": 1}"));
    EXPECT_TRUE(responder.shownAlerts().isEmpty());

    responder.queueResponse(1);
    // False tells the caller that the theme was not installed; the file on disk keeps its old
    // text.
    EXPECT_FALSE(manager.installTheme(QStringLiteral("{\"a\": 2}"), QStringLiteral("Dusk")));
    ASSERT_EQ(responder.shownAlerts().size(), 1);
    EXPECT_EQ(responder.shownAlerts().front().message,
              "'Dusk.theme' already exists.  Would you like to replace your existing copy with this new one?");
    EXPECT_EQ(read(path), "{\"a\": 1}");
    responder.queueResponse(0);
    EXPECT_TRUE(manager.installTheme(QStringLiteral("{\"a\": 2}"), QStringLiteral("Dusk")));
    EXPECT_EQ(read(path), "{\"a\": 2}");

    // A name arrives from outside (a link): it never leaves its folder.
    for (const char* name : {"../Escaped", "sub/Name", "..", ""})
        EXPECT_FALSE(manager.installCSS(QStringLiteral("x"), QString::fromUtf8(name))) << name;
    // The place "../Escaped" would lead to from the CSS folder, one level up.
    EXPECT_FALSE(fs::exists(support / "Orvelle Software/Escaped.css"));
}

TEST_F(KLBResourceManagerTest, MenusAndPopUpsFollowTheFoldersAndDefaults) {
    write(bundle / "Modern Red.theme", "{}");
    write(bundle / "Printing.theme", "{}");
    write(bundle / "Github.css", "a");
    GWResourceManager manager(defaults, bundle, support);
    QMenu themes, themesContext, css;
    QComboBox themeButton, printButton, cssButton;
    // The manager fills whatever menus and pop-ups it has been given, so they are attached before
    // the update calls.
    manager.themeMenu = &themes;
    manager.themeMenuContext = &themesContext;
    manager.cssMenu = &css;
    manager.themeButton = &themeButton;
    manager.printThemeButton = &printButton;
    manager.cssButton = &cssButton;
    // Set before the lists are built, since the check mark and the pop-up's selection are taken
    // from it.
    defaults.setString("defaultTheme", "Printing");
    manager.installDefaultResources();
    manager.updateThemeMenu();
    manager.updateCSSMenu();

    EXPECT_EQ(titles(&themes), (QStringList{"Modern Red", "Printing"}));
    EXPECT_EQ(titles(&themesContext), titles(&themes));
    EXPECT_EQ(checked(&themes), QStringList{"Printing"});
    EXPECT_EQ(themeButton.currentText(), "Printing");
    EXPECT_EQ(printButton.currentText(), "Printing"); // follows defaultTheme while unset
    EXPECT_EQ(items(&cssButton), QStringList{"Github"});

    QString asked;
    QObject::connect(&manager, &GWResourceManager::selectTheme, [&](const QString& name) { asked = name; });
    // The first entry is "Modern Red"; triggering it reaches the application through the signal,
    // with the theme's name.
    themes.actions().front()->trigger();
    EXPECT_EQ(asked, "Modern Red");

    // Choosing in the pop-ups writes the defaults.
    QTest::keyClick(&themeButton, Qt::Key_Up);
    EXPECT_EQ(defaults.stringForKey("defaultTheme"), "Modern Red");
    // Choosing an editor theme must not store a print theme, or the print choice would stop
    // following it.
    EXPECT_FALSE(defaults.objectForKey("GWPrintTheme"));
    manager.selectPrintTheme(QStringLiteral("Printing"));
    EXPECT_EQ(defaults.stringForKey("GWPrintTheme"), "Printing");

    // A theme the user drops into the folder shows without a restart.
    ASSERT_TRUE(manager.monitorSupportFolder(std::chrono::milliseconds(50)));
    // Written straight to disk, past the manager, so only the folder monitor can bring it into the
    // menus; the check below polls for that.
    write(support / "Orvelle Software/Themes v2/Aurora.theme", "{}");
    QTRY_COMPARE(titles(&themes), (QStringList{"Aurora", "Modern Red", "Printing"}));
    EXPECT_EQ(items(&printButton), titles(&themesContext));
    // The rebuild keeps the print choice: it comes from GWPrintTheme, while defaultTheme is
    // "Modern Red" by now.
    EXPECT_EQ(printButton.currentText(), "Printing");

    // Validation is exact.
    QAction item(QStringLiteral("Modern Red"));
    // The return value is true even when the names differ; the match shows in the check mark
    // alone, and a difference in case is enough to leave it off.
    EXPECT_TRUE(GWResourceManager::validateUserInterfaceItem(&item, QStringLiteral("modern red")));
    EXPECT_FALSE(item.isChecked());
    GWResourceManager::validateUserInterfaceItem(&item, QStringLiteral("Modern Red"));
    EXPECT_TRUE(item.isChecked());
}

namespace {
// Stands in for the file manager: records the folders it was asked to show.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by name through Qt's meta-object system, so it must remain a slot called "open" that
    // takes a QUrl; renaming it would break the registration without a compile error.
    void open(const QUrl& url) { opened << url; }
};
} // namespace

TEST_F(KLBResourceManagerTest, OpeningExpansionsMakesTheFolderAndRebuildsNoList) {
    FolderOpener opener;
    // Catches file URLs for the whole process, so the test starts no real file manager.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    GWResourceManager manager(defaults, bundle, support);
    QMenu themes;
    manager.themeMenu = &themes;
    manager.openExpansionsFolder();
    EXPECT_TRUE(fs::is_directory(support / "Orvelle Software/Expansions"));
    // The menu is attached, yet stays empty: opening the expansions folder does not touch the
    // theme lists.
    EXPECT_TRUE(themes.actions().isEmpty());
    manager.openThemesFolder();
    // Must come before opener goes out of scope, as the registration is global and would outlive
    // it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opener.opened.size(), 2);
    EXPECT_TRUE(fs::is_directory(support / "Orvelle Software/Themes v2"));
}

TEST(ShippedResources, InstallAndParse) {
    platform::UserDefaults defaults("");
    // The test environment has to set XDG_DATA_HOME, since a path cannot be made from a null
    // pointer.
    const fs::path support = fs::path(std::getenv("XDG_DATA_HOME")) / "shipped";
    GWResourceManager manager(defaults, fs::path(ZEPHNOTE_SOURCE_DIR) / "resources", support);
    KLBAlertTestResponder responder;
    manager.installDefaultResources();
    EXPECT_TRUE(responder.shownAlerts().isEmpty());
    // What the defaults name is there.
    EXPECT_TRUE(manager.filePathForTheme(QStringLiteral("Modern Red")));
    EXPECT_TRUE(manager.filePathForTheme(QStringLiteral("Printing")));
    EXPECT_TRUE(manager.filePathForCSS(QStringLiteral("Github")));
    EXPECT_FALSE(manager.expansionList().isEmpty());
    EXPECT_FALSE(manager.dictionaryList().isEmpty());
    for (const QString& name : manager.themeList()) {
        const auto path = manager.filePathForTheme(name);
        // An ASSERT, because the path is dereferenced below.
        ASSERT_TRUE(path);
        // Being found in the support folder shows that the theme was really copied, not just
        // picked up from the bundle.
        EXPECT_EQ(path->parent_path(), support / "Orvelle Software/Themes v2");
        // With exceptions turned off, bad JSON gives a discarded value that is not an object, so
        // the check fails and prints the theme's name instead of throwing.
        EXPECT_TRUE(nlohmann::json::parse(read(*path), nullptr, false).is_object()) << name.toStdString();
    }
    // The editor keys of the same file go to the text engine's reader.
    ThemePtr editor = manager.editorThemeNamed(QStringLiteral("Modern Red"));
    // Must hold before caretColor is read; an unknown name gives a null pointer, as the check on
    // "Missing" shows.
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->caretColor, color_from_hex("#c0392b"));
    EXPECT_FALSE(manager.editorThemeNamed(QStringLiteral("Missing")));
    // A second start finds everything up to date.
    const auto before = defaults.persistentDomain();
    manager.installDefaultResources();
    // Comparing the whole stored domain catches a changed, added or dropped record for any of the
    // resources.
    EXPECT_EQ(defaults.persistentDomain(), before);
}

#include "resource_manager_test.moc"
