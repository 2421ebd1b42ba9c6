// SPDX-License-Identifier: MIT
// Keeping a note's metadata tags and its file tags in step. When they differ and tag
// syncing is on, the user chooses which side wins and the other side is rewritten:
// the file's tag list, or the "tags" metadata line of the note's text.
//
// The file tags and the question to the user are behind two small interfaces, so this
// logic runs without a file system attribute or a window: the file manager passes the
// platform's tag store and an alert.
#pragma once

#include "editor/note_tags.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TagSyncResult : int16_t {
    SyncOff = -2,           // tag syncing is off
    InStep = -1,            // no tags on either side, or the same tags
    Cancelled = 0,          // the user left both sides as they are
    UpdateFileTags = 1,     // the file tags become the metadata tags
    UpdateMetadataTags = 2, // the metadata tags become the file tags
};

// A file's tag list.
class FileTagStore {
  public:
    virtual ~FileTagStore() = default;
    // The file's tag names; empty when it has none, nothing when they cannot be read.
    virtual std::optional<std::vector<std::string>> readFileTags(const std::filesystem::path&) = 0;
    // Replaces the file's tags; the reason it failed, or an empty text when it worked.
    virtual std::string writeFileTags(const std::filesystem::path&,
                                      const std::vector<std::string>& tags) = 0;
};

// Asks the user which tags win. Answers UpdateFileTags, UpdateMetadataTags or
// Cancelled; any other answer counts as Cancelled.
class TagConflictPrompt {
  public:
    virtual ~TagConflictPrompt() = default;
    virtual TagSyncResult chooseTags(const TagSet& metadataTags, const TagSet& fileTags) = 0;
};

// The question's texts; the buttons in this order: update the file tags, update the
// metadata tags, cancel.
inline constexpr std::string_view kTagsOutOfSyncMessage = "Tags out of sync";
inline constexpr std::string_view kUpdateFileTagsButton = "Update macOS tags";
inline constexpr std::string_view kUpdateMetadataTagsButton = "Update metadata tags";
inline constexpr std::string_view kCancelButton = "Cancel";
std::string tagsOutOfSyncInformativeText(const TagSet& metadataTags, const TagSet& fileTags);

// The tags joined with ", ", as the alert and the metadata line show them.
std::string joinTags(const TagSet& tags);

namespace KLBTextEngine {

// The file's tags in composed form; an unreadable list counts as empty.
TagSet fileTagsForFile(const std::filesystem::path& file, FileTagStore& store);

// Which side wins, asking the user only when the sets differ; changes neither set.
TagSyncResult resolveOrvelleTags(const TagSet& metadataTags, const TagSet& fileTags, bool syncTags,
                                 TagConflictPrompt& prompt);

} // namespace KLBTextEngine

// As resolveOrvelleTags, and the losing set is made equal to the winning one.
TagSyncResult resolveMetaTags(TagSet& metadataTags, TagSet& fileTags, bool syncTags,
                              TagConflictPrompt& prompt);

struct TagSyncOutcome {
    TagSyncResult result;
    TagSet metadataTags; // after the choice
    TagSet fileTags;     // after the choice
    // For UpdateMetadataTags: the note's text with its "tags" metadata rewritten, to
    // replace the editor's whole text (which marks it for the next save).
    std::optional<std::string> newText;
    std::string fileTagError; // why the file tags could not be written
};

// Reconciles the tags of `file` with the metadata tags of `editorText` and applies
// the choice: UpdateFileTags writes the file's tags here; UpdateMetadataTags hands
// back the new text for the caller to put into the editor.
TagSyncOutcome ensureMatchingTagsForFile(const std::filesystem::path& file,
                                         std::string_view editorText, bool syncTags,
                                         TagConflictPrompt& prompt, FileTagStore& store);
// The same for an editor whose text may change while the user is asked (the question
// runs the event loop, and an outside change merged meanwhile goes into the editor):
// the text is read for its tags before asking, and the metadata rewritten into the
// text as it is once answered, so that the rewrite keeps what came in meanwhile.
TagSyncOutcome ensureMatchingTagsForFile(const std::filesystem::path& file,
                                         const std::function<std::string()>& editorText,
                                         bool syncTags, TagConflictPrompt& prompt,
                                         FileTagStore& store);
