// SPDX-License-Identifier: MIT
#include "editor/platform_file_tags.h"
#include "editor/tag_sync.h"
#include "editor/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KLBTextEngine::fileTagsForFile;

// Answers with a fixed choice and remembers what it was shown.
class FixedChoice final : public TagConflictPrompt {
  public:
    explicit FixedChoice(TagSyncResult choice) : choice_(choice) {}
    TagSyncResult chooseTags(const TagSet& metadataTags, const TagSet& fileTags) override {
        ++asked;
        shownMetadata = metadataTags;
        shownFile = fileTags;
        return choice_;
    }
    // Counts the calls, so a test can tell a question that was skipped (0) from one that was asked
    // once (1).
    int asked = 0;
    // Both stay empty until the first question and then hold the sets of the latest one.
    TagSet shownMetadata, shownFile;

  private:
    TagSyncResult choice_;
};

// GoogleTest builds a new fixture for each test, so no note or tag carries over from one test to
// the next.
class TagSync : public testing::Test {
  protected:
    // The file is written first because the tags are attached to it: a tag write to a path that
    // does not exist returns an error text, while "" means success. The check is an EXPECT since
    // the ASSERT macros cannot be used in a function that returns a value.
    std::filesystem::path note(const std::string& text, const std::vector<std::string>& tags) {
        const auto file = folder.write("note.md", text);
        EXPECT_EQ(store.writeFileTags(file, tags), "");
        return file;
    }
    TempFolder folder;
    PlatformFileTagStore store;
};

TEST_F(TagSync, FileTagsRoundTripThroughTheAttribute) {
    const auto file = note("text", {"beta", "alpha", "two words", "caf\xC3\xA9"});
    EXPECT_EQ(fileTagsForFile(file, store), TagSet({"alpha", "beta", "caf\xC3\xA9", "two words"}));
    // Writing an empty list removes the tags already there; it is not taken as nothing to do.
    EXPECT_EQ(store.writeFileTags(file, {}), "");
    EXPECT_EQ(fileTagsForFile(file, store), TagSet());
}

// Tags set by another program are composed and cannot break the metadata line.
TEST_F(TagSync, FileTagsAreCleaned) {
    // The first tag is "cafe" followed by a combining acute accent, bytes CC 81. Composed, it ends
    // in C3 A9 and equals the third tag, so three written tags come back as two. The newline in
    // the second becomes a space.
    const auto file = note("text", {"cafe\xCC\x81", "two\nlines", "caf\xC3\xA9"});
    EXPECT_EQ(fileTagsForFile(file, store), TagSet({"caf\xC3\xA9", "two lines"}));
    // A missing file reads as having no tags, with no error to tell it from an untagged note.
    EXPECT_EQ(fileTagsForFile(folder.path() / "missing.md", store), TagSet());
}

struct ResolveCase {
    const char* name;
    TagSet metadata, file;
    bool syncTags;
    TagSyncResult choice; // what the user answers when asked
    TagSyncResult expected;
    // Where this is false, choice still holds an answer that would change the tags, so a question
    // asked by mistake would show in the result as well as in the count.
    bool asks;
    TagSet metadataAfter, fileAfter; // after resolveMetaTags
};

TEST(TagResolution, Table) {
    const ResolveCase cases[] = {
        {"syncing off",
         {"a"},
         {"b"},
         false,
         TagSyncResult::UpdateFileTags,
         TagSyncResult::SyncOff,
         false,
         {"a"},
         {"b"}},
        {"same tags in another order",
         {"a", "b"},
         {"b", "a"},
         true,
         TagSyncResult::UpdateFileTags,
         TagSyncResult::InStep,
         false,
         {"a", "b"},
         {"a", "b"}},
        {"no tags anywhere",
         {},
         {},
         true,
         TagSyncResult::UpdateFileTags,
         TagSyncResult::InStep,
         false,
         {},
         {}},
        {"metadata wins",
         {"a"},
         {"b"},
         true,
         TagSyncResult::UpdateFileTags,
         TagSyncResult::UpdateFileTags,
         true,
         {"a"},
         {"a"}},
        {"file wins",
         {"a"},
         {"b"},
         true,
         TagSyncResult::UpdateMetadataTags,
         TagSyncResult::UpdateMetadataTags,
         true,
         {"b"},
         {"b"}},
        {"cancelled",
         {"a"},
         {"b"},
         true,
         TagSyncResult::Cancelled,
         TagSyncResult::Cancelled,
         true,
         {"a"},
         {"b"}},
        {"any other answer is a cancel",
         {"a"},
         {},
         true,
         TagSyncResult::InStep,
         TagSyncResult::Cancelled,
         true,
         {"a"},
         {}},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedChoice prompt(c.choice);
        // This call only yields the decision; the one below also applies it to the sets it is
        // given.
        EXPECT_EQ(KLBTextEngine::resolveOrvelleTags(c.metadata, c.file, c.syncTags, prompt),
                  c.expected);
        EXPECT_EQ(prompt.asked, c.asks ? 1 : 0);

        // resolveMetaTags changes its two sets in place, so it gets copies and the case stays
        // intact.
        TagSet metadata = c.metadata, file = c.file;
        FixedChoice again(c.choice);
        EXPECT_EQ(resolveMetaTags(metadata, file, c.syncTags, again), c.expected);
        EXPECT_EQ(metadata, c.metadataAfter);
        EXPECT_EQ(file, c.fileAfter);
    }
}

// The metadata holds one tag, "a". The "#bread" in the body must not count as metadata: the prompt
// is expected to be shown {"a"} alone.
const std::string kNote = "title: Groceries\ntags: a\n\n# Groceries\n\nMilk and #bread.\n";

TEST_F(TagSync, UpdatingFileTagsWritesTheAttribute) {
    const auto file = note(kNote, {"b"});
    FixedChoice prompt(TagSyncResult::UpdateFileTags);
    const TagSyncOutcome out = ensureMatchingTagsForFile(file, kNote, true, prompt, store);
    EXPECT_EQ(out.result, TagSyncResult::UpdateFileTags);
    EXPECT_EQ(prompt.shownMetadata, TagSet({"a"}));
    EXPECT_EQ(prompt.shownFile, TagSet({"b"}));
    EXPECT_EQ(out.fileTagError, "");
    // No new text is returned when the metadata wins, as the note's own tags are already right.
    EXPECT_FALSE(out.newText);
    EXPECT_EQ(fileTagsForFile(file, store), TagSet({"a"}));
    // The tags live beside the contents, so the file's bytes must be the same after the tag write.
    EXPECT_EQ(readBytes(file), kNote);
}

TEST_F(TagSync, UpdatingMetadataTagsRewritesTheText) {
    // "c d" has a space inside: the metadata line separates tags with commas, so "b, c d" must
    // read back as two tags, not three.
    const auto file = note(kNote, {"b", "c d"});
    FixedChoice prompt(TagSyncResult::UpdateMetadataTags);
    const TagSyncOutcome out = ensureMatchingTagsForFile(file, kNote, true, prompt, store);
    EXPECT_EQ(out.result, TagSyncResult::UpdateMetadataTags);
    // ASSERT stops the test here, because the lines below dereferencing newText need it to hold a
    // value.
    ASSERT_TRUE(out.newText);
    EXPECT_EQ(*out.newText, "title: Groceries\ntags: b, c d\n\n# Groceries\n\nMilk and #bread.\n");
    EXPECT_EQ(orvTagsForString(*out.newText), TagSet({"b", "c d"}));
    EXPECT_EQ(fileTagsForFile(file, store), TagSet({"b", "c d"}));
    // The next check finds both sides in step and asks nothing.
    FixedChoice next(TagSyncResult::UpdateFileTags);
    // The rewritten text is passed, not kNote, whose "a" would still differ from the file's tags
    // and raise the question again.
    EXPECT_EQ(ensureMatchingTagsForFile(file, *out.newText, true, next, store).result,
              TagSyncResult::InStep);
    EXPECT_EQ(next.asked, 0);
}

// The question runs the event loop, where an outside change may be merged into the
// editor: the metadata is rewritten into the editor's text as it is once answered.
TEST_F(TagSync, MetadataRewriteKeepsWhatTheEditorGotWhileAsking) {
    const auto file = note(kNote, {"b"});
    std::string editor = kNote;
    class MergingWhileAsked final : public TagConflictPrompt {
      public:
        explicit MergingWhileAsked(std::string& editor) : editor_(editor) {}
        TagSyncResult chooseTags(const TagSet&, const TagSet&) override {
            // Changes the caller's string while the question is open, so a copy of the text taken
            // before it is out of date by the time the answer returns.
            editor_ += "A line another program added.\n";
            return TagSyncResult::UpdateMetadataTags;
        }

      private:
        std::string& editor_;
    } prompt(editor);
    // The text is passed as a function that returns the editor's current contents, so it can be
    // fetched again after the answer. A plain string would be fixed at the moment of the call.
    const TagSyncOutcome out =
        ensureMatchingTagsForFile(file, [&editor] { return editor; }, true, prompt, store);
    ASSERT_TRUE(out.newText);
    EXPECT_EQ(*out.newText, "title: Groceries\ntags: b\n\n# Groceries\n\nMilk and #bread.\n"
                            "A line another program added.\n");
}

TEST_F(TagSync, NoteWithoutTagsMetadataGetsALine) {
    const std::string text = "# Plain note\n\nBody.\n";
    const auto file = note(text, {"x", "y"});
    FixedChoice prompt(TagSyncResult::UpdateMetadataTags);
    const TagSyncOutcome out = ensureMatchingTagsForFile(file, text, true, prompt, store);
    ASSERT_TRUE(out.newText);
    EXPECT_EQ(orvTagsForString(*out.newText), TagSet({"x", "y"}));
    // Only the body is compared byte for byte; the exact form of the added metadata is left open,
    // as long as its tags read back as x and y.
    EXPECT_NE(out.newText->find("# Plain note\n\nBody.\n"), std::string::npos);
}

TEST_F(TagSync, SyncingOffAndCancelChangeNothing) {
    const auto file = note(kNote, {"b"});
    // Both rounds can share one file because neither may alter its tags; the check at the end of
    // each round confirms it.
    for (const bool syncTags : {false, true}) {
        FixedChoice prompt(TagSyncResult::Cancelled);
        const TagSyncOutcome out = ensureMatchingTagsForFile(file, kNote, syncTags, prompt, store);
        EXPECT_EQ(out.result, syncTags ? TagSyncResult::Cancelled : TagSyncResult::SyncOff);
        EXPECT_EQ(prompt.asked, syncTags ? 1 : 0);
        EXPECT_FALSE(out.newText);
        EXPECT_EQ(fileTagsForFile(file, store), TagSet({"b"}));
    }
}

// The file vanished before its tags could be written: the failure is handed back.
TEST_F(TagSync, FailedTagWriteIsReported) {
    // "gone.md" is not created, so its tags read as empty and differ from "a", which brings up the
    // question. The result still names the user's choice when the write fails, so a caller must
    // look at fileTagError too.
    FixedChoice prompt(TagSyncResult::UpdateFileTags);
    const TagSyncOutcome out =
        ensureMatchingTagsForFile(folder.path() / "gone.md", kNote, true, prompt, store);
    EXPECT_EQ(out.result, TagSyncResult::UpdateFileTags);
    EXPECT_NE(out.fileTagError, "");
}

TEST(TagSyncTexts, InformativeText) {
    EXPECT_EQ(tagsOutOfSyncInformativeText({"a", "b"}, {"c"}),
              "The tags specified in the metadata differ from those set in macOS.\n\n"
              "Metadata: <a, b>\n\nOS: <c>");
}

} // namespace
