// SPDX-License-Identifier: MIT
// The note file manager never saves over a note what the note did not hold: notes read
// by a guess and read-only files open read-only, with the bar saying why.
#include "editor/gw_read_only_bar.h"
#include "editor/gw_text_file_manager.h"
#include "editor/tests/temp_folder.h"
#include "platform/klb_alert_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Reason = GWTextFileManager::ReadOnlyReason;

namespace {

class FileManagerSafetyTest : public ::testing::Test {
protected:
    FileManagerSafetyTest() {
        defaults.registerDefaults({{"mergeFileChanges", true}});
        edit.setDocument(storage.document());
        manager = std::make_unique<GWTextFileManager>(defaults, coordinator);
        manager->setTiming({20ms, 100ms});
        manager->setSaveWithEdit(true);
    }
    ~FileManagerSafetyTest() override {
        manager->stopMonitoringWithSaveIfNeeded(true, false);
        manager->drain();
    }
    bool open(const fs::path& path) { return manager->monitorFileAtURL(QString::fromStdString(path.string()), view, false); }
    void typeAtEnd(const std::string& text) {
        storage.replaceCharactersInRange({static_cast<uint64_t>(storage.charLength()), 0}, QString::fromStdString(text));
    }

    TempFolder folder;
    platform::UserDefaults defaults{""};
    platform::FileCoordinator coordinator{std::chrono::milliseconds(5)};
    GWTextStorage storage{defaults};
    QPlainTextEdit edit;
    GWTextEditFileView<QPlainTextEdit> view{edit, storage};
    KLBAlertTestResponder responder;
    std::unique_ptr<GWTextFileManager> manager;
};

// Every encoding either reads exactly (the note opens editable) or is a guess (the
// note opens read-only); an edit that reaches the storage of a read-only note anyway
// and the closing save change nothing on disk.
TEST_F(FileManagerSafetyTest, EncodingsReadExactlyOrOpenReadOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        bool guessed;
    };
    const Case cases[] = {
        {"UTF-8 with a NUL", "a\0b\n"s, true},
        {"UTF-8 with one stray Windows-1252 byte", "Notes: caf\xc3\xa9 is nice, it\x92s true\n", true},
        {"UTF-16LE with its mark", "\xFF\xFEH\0i\0\n\0"s, false},
        {"UTF-16BE with its mark", "\xFE\xFF\0H\0i\0\n"s, false},
        {"UTF-16LE without a mark", "H\0e\0l\0l\0o\0\n\0"s, true},
        {"UTF-16BE without a mark", "\0H\0e\0l\0l\0o\0\n"s, true},
        {"Latin-1", "Le caf\xE9 est tr\xE8s bon.\n", true},
        {"Shift-JIS-looking bytes", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\n", true},
        {"UTF-8", "Caf\xC3\xA9 \xE2\x80\x94 fine\n", false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.write("note" + std::to_string(++serial) + ".txt", c.bytes);
        ASSERT_TRUE(open(path));
        EXPECT_EQ(edit.isReadOnly(), c.guessed);
        EXPECT_EQ(manager->readOnlyReason(), c.guessed ? Reason::GuessedEncoding : Reason::None);
        if (c.guessed) {
            EXPECT_FALSE(manager->readOnlyMessage().isEmpty());
            typeAtEnd("Z");
            EXPECT_FALSE(manager->hasUnsavedChanges());
        }
        manager->stopMonitoringWithSaveIfNeeded(true, false);
        manager->drain();
        EXPECT_EQ(readBytes(path), c.bytes);
        EXPECT_EQ(manager->readOnlyReason(), Reason::None);
    }
}

// The user confirms the guess through the bar: the note becomes editable and the next
// edit saves the text as shown, in UTF-8.
TEST_F(FileManagerSafetyTest, TheBarConfirmsAGuessedEncoding) {
    GWReadOnlyBar bar(*manager);
    const fs::path path = folder.write("note.txt", "Le caf\xE9 est bon.\n");
    EXPECT_TRUE(bar.isHidden());
    ASSERT_TRUE(open(path));
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(bar.messageLabel()->text().contains(QStringLiteral("note.txt")));
    EXPECT_FALSE(bar.editButton()->isHidden());
    bar.editButton()->click();
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(edit.isReadOnly());
    typeAtEnd("Oui.\n");
    manager->drain();
    EXPECT_EQ(readBytes(path), "Le caf\xC3\xA9 est bon.\nOui.\n");
}

// A note whose file allows no writes opens read-only, with a bar that says how to edit
// a copy and offers no Edit button: the folder is writable, but the file is not
// replaced, not even by a save that reaches the storage anyway.
TEST_F(FileManagerSafetyTest, AReadOnlyFileOpensReadOnly) {
    GWReadOnlyBar bar(*manager);
    const fs::path path = folder.write("locked.md", "Do not change.\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(open(path));
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(manager->readOnlyReason(), Reason::ReadOnlyFile);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(bar.messageLabel()->text().contains(QStringLiteral("copy")));
    EXPECT_TRUE(bar.editButton()->isHidden());
    manager->editAsShown(); // only a guessed encoding can be confirmed
    EXPECT_TRUE(edit.isReadOnly());
    typeAtEnd("Changed.\n");
    EXPECT_FALSE(manager->saveTextViewToFile());
    manager->stopMonitoringWithSaveIfNeeded(true, false);
    manager->drain();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(readBytes(path), "Do not change.\n");
    EXPECT_TRUE(bar.isHidden());
}

} // namespace

namespace {

// Another program writes the open note in an encoding that can only be guessed: the
// guess is not merged into the editor (the next save would write it over the note);
// the user is asked, and the reloaded note is read-only.
TEST_F(FileManagerSafetyTest, AnOutsideChangeReadByAGuessAsks) {
    const fs::path path = folder.write("note.md", "caf\xC3\xA9\n");
    ASSERT_TRUE(open(path));
    responder.queueResponse(0); // Reload
    const std::string latin = "caf\xE9 cr\xE8me br\xFBl\xE9" "e\n";
    folder.write("note.md", latin);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (responder.shownAlerts().isEmpty() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    manager->drain();
    ASSERT_EQ(responder.shownAlerts().size(), 1);
    EXPECT_EQ(storage.string().toStdString(), "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n");
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(manager->readOnlyReason(), Reason::GuessedEncoding);
    manager->stopMonitoringWithSaveIfNeeded(true, false);
    manager->drain();
    EXPECT_EQ(readBytes(path), latin);
}

} // namespace

namespace {

// A note with a second hard link: saving writes through both names, and no question is
// raised by the write in place.
TEST_F(FileManagerSafetyTest, SavingKeepsHardLinks) {
    const fs::path path = folder.write("note.md", "Shared text\n");
    const fs::path other = folder.path() / "same note.md";
    fs::create_hard_link(path, other);
    ASSERT_TRUE(open(path));
    EXPECT_FALSE(edit.isReadOnly());
    typeAtEnd("Typed here.\n");
    manager->drain();
    EXPECT_EQ(readBytes(path), "Shared text\nTyped here.\n");
    EXPECT_EQ(readBytes(other), "Shared text\nTyped here.\n");
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    manager->drain();
    EXPECT_TRUE(responder.shownAlerts().isEmpty());
    EXPECT_EQ(storage.string().toStdString(), "Shared text\nTyped here.\n");
}

} // namespace
