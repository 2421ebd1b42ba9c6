// SPDX-License-Identifier: MIT
#include "editor/orv_document_engine.h"
#include "editor/qt_folder_panel.h"

#include "editor/gw_text_storage.h"
#include "editor/tests/storage_fixture.h"
#include "editor/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <fstream>

using Product = editor::ORVEngine::Product;

namespace {

// These tests run the document engine on a live text storage and watch its results arrive from the
// engine's own queue. A test asks for a product, connects the storage, may type into it, and then
// polls with waitFor, which keeps the main thread's event loop turning so that work sent there can
// run. It checks the condition before the clock and returns false once the time is over. A fake
// panel answers folder requests inside the engine tests, and the last test drives the real Qt
// dialog instead.
template <class Condition> bool waitFor(Condition condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

class DocumentEngineTest : public ::testing::Test, public StorageFixture {
  protected:
    DocumentEngineTest() { create(); }
    platform::NotificationCenter notifications;
};

class FakePanel : public editor::FolderPanel {
  public:
    // Grants whatever folder is asked for by handing it back as the choice. The thread check
    // matters because the request starts with work on the engine's queue, while a real dialog may
    // only open on the main thread.
    std::optional<std::vector<std::string>> chooseFolders(const std::string& directory, const std::string&) override {
        ++asked;
        EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
        return std::vector<std::string>{directory};
    }
    int asked = 0;
};

} // namespace

TEST_F(DocumentEngineTest, TypingReachesThePreviewWithTheScrollPointAndANotificationFromEngineQ) {
    load("# Title\n\nFirst paragraph.\n");
    ORVDocumentEngine host(defaults, notifications);
    std::atomic<int> posted{0};
    std::atomic<bool> offMain{false};
    auto observation = notifications.addObserver(kORVEngineDBUpdatedNotification, &host.engine(),
                                                 [&](const platform::Notification&) {
                                                     // The flag is set before the counter goes up, so a
                                                     // test that sees posted above zero also sees the
                                                     // flag. Both are atomic because this callback runs
                                                     // off the thread that reads them.
                                                     offMain = QThread::currentThread() != qApp->thread();
                                                     ++posted;
                                                 });
    host.engine().startObserving(Product::preview);
    host.setConnectedTextStorage(storage.get());
    ASSERT_TRUE(waitFor([&] { return posted > 0; }));
    ASSERT_TRUE(host.engine().previewHTML().has_value());
    EXPECT_EQ(host.engine().previewHTML()->find("ORVHTMLSCROLLPOINT"), std::string::npos)
        << "connecting is no edit";

    // The offset is that of the word plus its 9 letters, 15 + 9 = 24, so the text goes in before
    // the full stop.
    type(uint64_t(storage->string().indexOf("paragraph") + 9), QStringLiteral(" typed"));
    ASSERT_TRUE(waitFor([&] {
        // The result is copied once and both checks use that copy, since the engine may put a
        // newer preview in place between two calls.
        const auto html = host.engine().previewHTML();
        return html && html->find("paragraph typed") != std::string::npos;
    }));
    const std::string html = *host.engine().previewHTML();
    const size_t span = html.find("ORVHTMLSCROLLPOINT");
    // This has to stop the test: a marker that wasn't found has the largest possible position, and
    // the comparison below would then pass.
    ASSERT_NE(span, std::string::npos);
    EXPECT_LT(html.find("paragraph typed"), span);
    EXPECT_TRUE(offMain) << "posted on engine Q, as the engine runs there";
    host.engine().stopObserving(Product::preview);
}

TEST_F(DocumentEngineTest, ABurstOfEditsEndsWithThePreviewOfTheLatestText) {
    load("Start.\n");
    ORVDocumentEngine host(defaults, notifications);
    host.engine().startObserving(Product::preview);
    host.setConnectedTextStorage(storage.get());
    // Each word goes in before the final line end, so the text grows to "Start. w0 w1" and so on.
    // Only the last edit can bring w19 into the preview.
    for (int i = 0; i < 20; ++i)
        type(uint64_t(storage->string().size() - 1), QStringLiteral(" w%1").arg(i));
    // The wait also needs the engine idle with no final update owed, or the run count read next
    // could still rise.
    ASSERT_TRUE(waitFor([&] {
        const auto html = host.engine().previewHTML();
        return html && html->find("w19") != std::string::npos && !host.engine().isUpdating() &&
               !host.engine().needsFinalUpdate();
    }));
    // One run for connecting and one for each of the 20 edits would make 21, so any folding at all
    // stays below that.
    EXPECT_LT(host.engine().runCount(), 21u) << "edits during a run fold into one more run";
    host.engine().stopObserving(Product::preview);
}

TEST_F(DocumentEngineTest, AChangedDefaultGivesTheEngineNewSettings) {
    load("Text.\n");
    ORVDocumentEngine host(defaults, notifications);
    EXPECT_FALSE(host.engine().extensions() & EXT_SMART);
    defaults.setBool("EXT_SMART", true);
    EXPECT_TRUE(waitFor([&] { return (host.engine().extensions() & EXT_SMART) != 0; }));
    defaults.setBool("EXT_COMPATIBILITY", true);
    // The whole value is compared here rather than one bit, so a flag left over from the earlier
    // settings would fail the test.
    EXPECT_TRUE(waitFor([&] { return host.engine().extensions() == (0x121u | EXT_COMPLETE); }));
}

TEST_F(DocumentEngineTest, AssetFolderAccessIsAskedOnTheMainThreadAndAGrantIsAnnounced) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "img");
    std::ofstream(folder.path() / "img" / "a.png") << "png";
    std::ofstream(folder.path() / "img" / "b.png") << "png";
    load("![a](img/a.png) ![b](img/b.png)\n");

    FakePanel panel;
    // The host is given a pointer to the panel, which is declared first and so outlives it.
    ORVDocumentEngine host(defaults, notifications, &panel);
    std::atomic<int> announced{0};
    auto observation = notifications.addObserver(kORVEngineNearestParentFolderUpdatedNotification, &host.engine(),
                                                 [&](const platform::Notification&) { ++announced; });
    // The folder is set before the assets are asked for, because relative paths can't be resolved
    // without one.
    host.setTransclusionFilePath((folder.path() / "note.md").string(), folder.path().string());
    host.engine().startObserving(Product::assets);
    host.setConnectedTextStorage(storage.get());
    ASSERT_TRUE(waitFor([&] { return announced > 0; }));
    // Both images lie in img, so one question covers them.
    EXPECT_EQ(panel.asked, 1);
    // A new FolderAccess knows only what the defaults hold, so this shows that the grant was
    // stored and not just remembered by the host.
    EXPECT_TRUE(editor::FolderAccess(defaults, nullptr).loadSecurityBookmarkForFolder((folder.path() / "img").string()));
    EXPECT_FALSE(host.engine().database().doNotAsk());
    host.engine().stopObserving(Product::assets);
}

TEST(QtFolderPanel, OpensInTheFolderShowsTheMessageAndAnswersTheChoice) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "img");
    const std::string asked = (folder.path() / "img").string();
    QtFolderPanel panel;
    QString shownMessage, shownFolder;
    // chooseFolders blocks until the dialog closes. The timer is therefore queued first and fires
    // inside the dialog's own event loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (auto* label = dialog->findChild<QLabel*>("folderPanelMessage"))
            shownMessage = label->text();
        shownFolder = dialog->directory().absolutePath();
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const auto chosen = panel.chooseFolders(asked, "Needs \"img\"\nPress Open.");
    EXPECT_EQ(shownMessage, "Needs \"img\"\nPress Open.");
    EXPECT_EQ(shownFolder.toStdString(), asked);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 1u);
    EXPECT_EQ(std::filesystem::path(chosen->front()), folder.path() / "img");

    // Closing the dialog counts as cancelling, which gives no value at all rather than an empty
    // list.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(panel.chooseFolders(asked, "Cancel me."));
}
