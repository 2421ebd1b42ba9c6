// SPDX-License-Identifier: MIT
#include "platform/klb_alert_manager.h"
#include "platform/klb_user_defaults.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <QFileDialog>

// Follows the preferences export from choosing the values, through writing them as a property
// list, to the save panel that starts the write. The first test filters keys by text, the second
// checks the file's contents and the error for a path that cannot be written, and the third drives
// the panel by emitting its signal. Files go into a temporary folder, and a failed save is
// observed through the alert responder.
TEST(KLBUserDefaults, CleanDefaultsMatchingRemovesKeysContainingATextCaseSensitively) {
    platform::UserDefaults defaults("");
    defaults.registerDefaults({{"registered only", 1}});
    defaults.setBool("ZPShowDockIcon", true);
    defaults.setString("FOLDER: /home/ann/Notes", "x");
    defaults.setString("access folder - /home/ann/Notes", "y");
    defaults.setString("folder lowercase", "z");

    EXPECT_EQ(KLBUserDefaults::applicationDefaults(defaults).size(), 4u); // no registered values
    auto clean = KLBUserDefaults::cleanDefaultsMatching(defaults, {"FOLDER", "access"});
    // "FOLDER" and "access" remove one key each; "folder lowercase" stays because its case
    // differs.
    EXPECT_EQ(clean, (nlohmann::json{{"ZPShowDockIcon", true}, {"folder lowercase", "z"}}));
    EXPECT_EQ(KLBUserDefaults::cleanDefaultsMatching(defaults, {}).size(), 4u);
    EXPECT_EQ(KLBUserDefaults::cleanDefaultsMatching(defaults, {"Notes"}).size(), 2u); // anywhere in the key
}

TEST(KLBUserDefaults, WritesAPropertyListAndReportsFailure) {
    TempFolder folder;
    const auto file = folder / "Zephnote Preferences.txt";
    // One value for each kind of element the writer makes, with markup characters in both a key
    // and a string. The bytes 1, 2, 3 are AQID in base64, and the inner braces around "one" make
    // an array of one string.
    nlohmann::json values{{"a <b>", "x & y"}, {"n", 3}, {"r", 0.5}, {"t", true}, {"d", nlohmann::json::binary({1, 2, 3})},
                          {"list", {"one"}}};
    ASSERT_TRUE(KLBUserDefaults::writeApplicationDefaults(values, QString::fromStdString(file.string())));
    const std::string text = readFile(file);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // nothing comes before the XML declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    for (const char* part : {"<plist version=\"1.0\">\n<dict>\n", "\t<key>a &lt;b&gt;</key>\n\t<string>x &amp; y</string>\n",
                             "<key>d</key>\n\t<data>AQID</data>", "<key>n</key>\n\t<integer>3</integer>",
                             "<key>r</key>\n\t<real>0.5</real>", "<key>t</key>\n\t<true/>",
                             "<key>list</key>\n\t<array>\n\t\t<string>one</string>\n\t</array>", "</dict>\n</plist>\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

    // The parent folders do not exist and are not created, hence ENOENT.
    platform::Status failed = KLBUserDefaults::writeApplicationDefaults(values, QString::fromStdString((folder / "no/such/x.txt").string()));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.code(), ENOENT);
}

TEST(KLBUserDefaults, SavePanelWritesOnOkAndAlertsOnFailure) {
    TempFolder folder;
    platform::UserDefaults defaults("");
    defaults.setInteger("count", 7);

    QFileDialog* panel = KLBUserDefaults::saveApplicationDefaultsToFile(defaults, "Zephnote Preferences.txt");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    const QString target = QString::fromStdString((folder / "export.txt").string());
    emit panel->fileSelected(target); // what OK does with the chosen file
    // Read straight after the signal, so the handler must have finished writing by the time emit
    // returns.
    EXPECT_NE(readFile(folder / "export.txt").find("<integer>7</integer>"), std::string::npos);
    panel->reject();

    // Set up before the failing save, so that the alert is recorded here and can be checked below.
    KLBAlertTestResponder responder;
    panel = KLBUserDefaults::saveApplicationDefaultsToFile(defaults, "x.txt", QStringList{"count"});
    // The "missing" folder was never made, so this write fails and the alert has to name the file.
    emit panel->fileSelected(QString::fromStdString((folder / "missing/export.txt").string()));
    panel->reject();
    ASSERT_EQ(responder.shownAlerts().size(), 1);
    EXPECT_EQ(responder.shownAlerts()[0].title, "The preferences could not be saved.");
    EXPECT_TRUE(responder.shownAlerts()[0].message.contains("export.txt"));
}
