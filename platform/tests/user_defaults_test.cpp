// SPDX-License-Identifier: MIT
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

using platform::UserDefaults;
using Value = UserDefaults::Value;

// The writing store sits in an inner scope so that its destructor runs, with a last save if one is
// outstanding, before the second store opens the file. Every value checked below therefore comes
// from disk and not from memory.
TEST(UserDefaults, EveryKindRoundTripsThroughTheFileUnderPathLikeKeys) {
    TempFolder folder;
    const auto file = folder / "defaults.json";
    const std::string folderKey = "FOLDER: /home/ann/My Notes/2024";
    const std::string accessKey = "access folder - /home/ann/My Notes";
    {
        UserDefaults defaults(file);
        defaults.setBool("ZPShowDockIcon", true);
        defaults.setInteger("GWDebugLevel", -3);
        defaults.setDouble("Theme /a b/c", 1.25);
        defaults.setString(folderKey, "name ASC");
        defaults.setData(accessKey, {0, 1, 2, 0xff, 0x80});
        // The byte value sits inside an array, so the conversion to the file's form has to
        // recurse; encoding only top-level values would miss it.
        defaults.setObject("list", Value::array({1, "two", Value::binary({7})}));
        // A brace list of pairs that start with a string becomes a JSON object, so this stores
        // {"nested": {"deep": true}}.
        defaults.setObject("CSS /x/y", Value{{"nested", {{"deep", true}}}});
    }
    UserDefaults reread(file);
    // A file that does not exist also gives a successful load status, so this rules out only a
    // damaged file; the value checks that follow prove that something was read.
    ASSERT_TRUE(reread.loadStatus()) << reread.loadStatus().message();
    EXPECT_TRUE(reread.boolForKey("ZPShowDockIcon"));
    EXPECT_EQ(reread.integerForKey("GWDebugLevel"), -3);
    EXPECT_DOUBLE_EQ(reread.doubleForKey("Theme /a b/c"), 1.25);
    EXPECT_EQ(reread.stringForKey(folderKey), "name ASC");
    EXPECT_EQ(reread.dataForKey(accessKey), (UserDefaults::Bytes{0, 1, 2, 0xff, 0x80}));
    auto list = reread.arrayForKey("list");
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[1], "two");
    EXPECT_TRUE((*list)[2].is_binary());
    EXPECT_EQ(reread.dictionaryForKey("CSS /x/y")->at("nested").at("deep"), true);
    // The file is plain JSON an editor can read; data is spelled out in base64.
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"FOLDER: /home/ann/My Notes/2024\": \"name ASC\""), std::string::npos) << text;
    // The bytes 00 01 02 encode to "AAEC" and ff 80 to "/4A=". The space after the colon comes
    // from the indented dump.
    EXPECT_NE(text.find("\"$data\": \"AAEC/4A=\""), std::string::npos) << text;
}

TEST(UserDefaults, RegisteredSetAndRemovedValues) {
    // An empty path keeps the store in memory: the constructor reads nothing and the setters
    // schedule no save.
    UserDefaults defaults("");
    defaults.registerDefaults({{"saveTextLineEndings", 0}, {"GWUseSyntaxHighlighting", true}});
    EXPECT_EQ(defaults.integerForKey("saveTextLineEndings"), 0);
    EXPECT_TRUE(defaults.boolForKey("GWUseSyntaxHighlighting"));

    defaults.setInteger("saveTextLineEndings", 2);
    defaults.setBool("GWUseSyntaxHighlighting", false);
    EXPECT_EQ(defaults.integerForKey("saveTextLineEndings"), 2);
    EXPECT_FALSE(defaults.boolForKey("GWUseSyntaxHighlighting"));
    // Registering again never touches the user's choice.
    defaults.registerDefaults({{"saveTextLineEndings", 1}});
    EXPECT_EQ(defaults.integerForKey("saveTextLineEndings"), 2);

    defaults.removeObjectForKey("saveTextLineEndings");
    // The result is 1 and not 0 because the second registration replaced the registered value even
    // while the user's 2 was hiding it.
    EXPECT_EQ(defaults.integerForKey("saveTextLineEndings"), 1); // back to the registered value
    defaults.removeObjectForKey("never set");
    EXPECT_FALSE(defaults.objectForKey("never set"));

    // Only the user's values are stored or exported.
    EXPECT_EQ(defaults.persistentDomain(), (Value{{"GWUseSyntaxHighlighting", false}}));
    // Registering a key again replaces its entry and leaves other registered keys alone, so two
    // remain.
    EXPECT_EQ(defaults.registeredDomain().size(), 2u);
}

TEST(UserDefaults, CoercionsFollowThePlatform) {
    UserDefaults defaults("");
    struct Case {
        Value stored;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        // nullopt means that the value has no string reading at all, which differs from an empty
        // string.
        std::optional<std::string> asString;
    };
    // Rows worth tracing: -0.5 is true because it is not zero, yet truncates to the integer 0;
    // "yes" is true by its first letter although it holds no digits; 1e300 lies outside the 64-bit
    // range and reads as 0.
    const Case cases[] = {
        {true, true, 1, 1, "1"},
        {false, false, 0, 0, "0"},
        {0, false, 0, 0, "0"},
        {7, true, 7, 7, "7"},
        {2.75, true, 2, 2.75, "2.75"},
        {-0.5, true, 0, -0.5, "-0.5"},
        {"YES", true, 0, 0, "YES"},
        {"yes", true, 0, 0, "yes"},
        {"true", true, 0, 0, "true"},
        {"no", false, 0, 0, "no"},
        {"  42abc", true, 42, 42, "  42abc"},
        {"0007", true, 7, 7, "0007"},
        {"0", false, 0, 0, "0"},
        {"3.7", true, 3, 3.7, "3.7"},
        {"", false, 0, 0, ""},
        {1e300, true, 0, 1e300, "1e+300"},
        {Value::array({1}), false, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        // Each row overwrites the one before under the same key, so the getters must follow the
        // type now stored.
        defaults.setObject("k", c.stored);
        EXPECT_EQ(defaults.boolForKey("k"), c.asBool);
        EXPECT_EQ(defaults.integerForKey("k"), c.asInteger);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), c.asDouble);
        EXPECT_EQ(defaults.stringForKey("k"), c.asString);
    }
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.stringForKey("missing"));
    // Bytes, arrays and dictionaries are not converted from other types: a string asked for as one
    // of them gives nothing.
    defaults.setString("k", "text");
    EXPECT_FALSE(defaults.dataForKey("k"));
    EXPECT_FALSE(defaults.arrayForKey("k"));
    EXPECT_FALSE(defaults.dictionaryForKey("k"));
}

TEST(UserDefaults, ChangeCallbacksFireOncePerChangeOfTheEffectiveValue) {
    UserDefaults defaults("");
    std::map<std::string, int> calls;
    // The returned handle has to be kept, since destroying it ends the observation.
    auto theme = defaults.observe("Theme /notes", [&](const std::string& key) { ++calls[key]; });
    auto other = defaults.observe("other", [&](const std::string& key) { ++calls[key]; });

    defaults.setString("Theme /notes", "Dark");  // 1
    defaults.setString("Theme /notes", "Dark");  // same value: no change
    defaults.registerDefaults({{"Theme /notes", "Light"}}); // hidden by the user's value: no change
    defaults.removeObjectForKey("Theme /notes"); // 2: now "Light"
    defaults.removeObjectForKey("Theme /notes"); // nothing to remove
    defaults.registerDefaults({{"Theme /notes", "Sepia"}}); // 3: the effective value changed
    defaults.setString("Theme /notes", "Sepia"); // same effective value: no change
    EXPECT_EQ(calls["Theme /notes"], 3);
    // Indexing the map creates a zero entry, so a callback that did not run reads as 0.
    EXPECT_EQ(calls["other"], 0);

    theme.reset();
    defaults.setString("Theme /notes", "Blue");
    EXPECT_EQ(calls["Theme /notes"], 3);
}

// The callback runs inside setInteger on the same thread and both reads and writes the store. The
// store's mutex is not recursive, so notifying while it was held would hang here. No waiting is
// needed before the check that 21 * 2 arrived as 42.
TEST(UserDefaults, CallbackRunsWithoutTheLockAndMayWrite) {
    UserDefaults defaults("");
    auto observation = defaults.observe("a", [&](const std::string&) {
        defaults.setInteger("b", defaults.integerForKey("a") * 2);
    });
    defaults.setInteger("a", 21);
    EXPECT_EQ(defaults.integerForKey("b"), 42);
}

TEST(UserDefaults, ObservationOutlivingTheStoreIsHarmless) {
    UserDefaults::Observation observation;
    {
        UserDefaults defaults("");
        observation = defaults.observe("a", [](const std::string&) {});
    }
    // The registration refers to the store's state weakly, so after the store is gone this finds
    // nothing to unregister and just drops the handle.
    observation.reset();
}

TEST(UserDefaults, DamagedFileIsKeptAsideNotOverwritten) {
    TempFolder folder;
    const auto file = folder / "defaults.json";
    // The text stops before the value, so it cannot be parsed as JSON.
    writeFile(file, "{\"half\": ");
    {
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.loadStatus());
        EXPECT_NE(defaults.loadStatus().message().find("defaults.json.damaged"), std::string::npos);
        EXPECT_FALSE(defaults.objectForKey("half"));
        // This writes a new file under the original name, which is free because the constructor
        // has already renamed the damaged one.
        defaults.setBool("fresh", true);
    }
    EXPECT_EQ(readFile(folder / "defaults.json.damaged"), "{\"half\": ");
    EXPECT_TRUE(UserDefaults(file).boolForKey("fresh"));
}

TEST(UserDefaults, SavesAtomicallyAndFoldsABurstOnTheSaveQueue) {
    TempFolder folder;
    const auto file = folder / "defaults.json";
    platform::SerialQueue saves("file Q");
    // The store keeps a plain pointer to the queue. Declaring the queue first makes it outlive the
    // store.
    UserDefaults defaults(file, &saves);
    std::promise<void> gate;
    // A shared future can be copied, so the queued task holds its own handle to the gate.
    auto opened = gate.get_future().share();
    saves.async([opened] { opened.wait(); }); // hold the queue during the burst
    // The first call queues a save that cannot start yet; the other 999 see it pending and queue
    // nothing. When the gate opens, that save takes its snapshot and writes 999.
    for (int i = 0; i < 1000; ++i) defaults.setInteger("count", i);
    gate.set_value();
    saves.drain();
    EXPECT_TRUE(defaults.lastSaveStatus());
    EXPECT_EQ(UserDefaults(file).integerForKey("count"), 999);
    // No temporary files left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    // The one entry is defaults.json itself.
    EXPECT_EQ(entries, 1);
}

TEST(UserDefaults, ReportsAFailedSave) {
    TempFolder folder;
    // The parent folder does not exist and saving does not create it, so the write fails.
    UserDefaults defaults(folder / "missing" / "defaults.json");
    defaults.setBool("x", true);
    EXPECT_FALSE(defaults.lastSaveStatus());
    // A failed save does not count as done, so this tries to write again and fails again instead
    // of reporting that nothing has changed.
    EXPECT_FALSE(defaults.synchronize());
}

TEST(UserDefaults, ConcurrentWritersAndReaders) {
    UserDefaults defaults("");
    // Callbacks run on whichever thread made the change, with no lock held, so the counter must be
    // atomic.
    std::atomic<int> notified{0};
    auto observation = defaults.observe("shared", [&](const std::string&) { ++notified; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The threads write separate ranges (0 to 199, 1000 to 1199 and so on), so no
                // write repeats another's value.
                defaults.setInteger("shared", t * 1000 + i);
                (void)defaults.integerForKey("shared");
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_GT(notified, 0);
    // Four threads make 200 writes each, and a write notifies this observer at most once, which
    // gives the ceiling of 800.
    EXPECT_LE(notified, 800);
}
