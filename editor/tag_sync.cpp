// SPDX-License-Identifier: MIT
#include "editor/tag_sync.h"

#include "processor/d_string.h"
#include "processor/orvelle.h"

#include <cstdlib>
#include <memory>

namespace {

// A file tag as the note's metadata can hold it: composed, without line breaks (a line
// break would end the metadata line and spill the rest into the note), trimmed.
std::string cleanFileTag(std::string_view name) {
    std::string tag = precomposedString(name);
    // Runs before the trim, so a line break at either end turns into a space and is cut off too:
    // "\nhome work\r\n" ends as "home work".
    for (char& c : tag)
        if (c == '\n' || c == '\r') c = ' ';
    const size_t first = tag.find_first_not_of(" \t");
    // A name that is empty or only blanks gives an empty string, which fileTagsForFile leaves out.
    if (first == std::string::npos) return {};
    const size_t last = tag.find_last_not_of(" \t");
    return tag.substr(first, last - first + 1);
}

} // namespace

std::string joinTags(const TagSet& tags) {
    std::string joined;
    for (const std::string& tag : tags) {
        if (!joined.empty()) joined += ", ";
        joined += tag;
    }
    return joined;
}

std::string tagsOutOfSyncInformativeText(const TagSet& metadataTags, const TagSet& fileTags) {
    return "The tags specified in the metadata differ from those set in macOS.\n\nMetadata: <" +
           joinTags(metadataTags) + ">\n\nOS: <" + joinTags(fileTags) + ">";
}

namespace KLBTextEngine {

TagSet fileTagsForFile(const std::filesystem::path& file, FileTagStore& store) {
    TagSet tags;
    const auto names = store.readFileTags(file);
    // An unreadable list looks the same as a file without tags from here on, so a note that has
    // metadata tags still leads to the question when syncing is on.
    if (!names) return tags;
    for (const std::string& name : *names) {
        std::string tag = cleanFileTag(name);
        if (!tag.empty()) tags.insert(std::move(tag));
    }
    return tags;
}

TagSyncResult resolveOrvelleTags(const TagSet& metadataTags, const TagSet& fileTags, bool syncTags,
                                 TagConflictPrompt& prompt) {
    if (!syncTags) return TagSyncResult::SyncOff;
    if (metadataTags == fileTags) return TagSyncResult::InStep;
    const TagSyncResult choice = prompt.chooseTags(metadataTags, fileTags);
    switch (choice) {
    case TagSyncResult::UpdateFileTags:
    case TagSyncResult::UpdateMetadataTags:
        return choice;
    // SyncOff and InStep returned by a prompt land here as well, so those two results come only
    // from the checks above.
    default:
        return TagSyncResult::Cancelled;
    }
}

} // namespace KLBTextEngine

TagSyncResult resolveMetaTags(TagSet& metadataTags, TagSet& fileTags, bool syncTags,
                              TagConflictPrompt& prompt) {
    const TagSyncResult result =
        KLBTextEngine::resolveOrvelleTags(metadataTags, fileTags, syncTags, prompt);
    // Copies the winner over the loser, so both sets are equal after either update; the other
    // results leave both as they were.
    if (result == TagSyncResult::UpdateFileTags) fileTags = metadataTags;
    if (result == TagSyncResult::UpdateMetadataTags) metadataTags = fileTags;
    return result;
}

TagSyncOutcome ensureMatchingTagsForFile(const std::filesystem::path& file,
                                         std::string_view editorText, bool syncTags,
                                         TagConflictPrompt& prompt, FileTagStore& store) {
    // Each call copies the same view, so the characters behind editorText must stay alive and
    // unchanged until the prompt has returned.
    return ensureMatchingTagsForFile(
        file, [editorText] { return std::string(editorText); }, syncTags, prompt, store);
}

TagSyncOutcome ensureMatchingTagsForFile(const std::filesystem::path& file,
                                         const std::function<std::string()>& editorText,
                                         bool syncTags, TagConflictPrompt& prompt,
                                         FileTagStore& store) {
    // Braced initialisers run in order: the text is read and parsed, then the file's tags are
    // fetched, both before the question and even with syncing off. SyncOff only fills the field
    // until the next statement sets it.
    TagSyncOutcome outcome{TagSyncResult::SyncOff,
                           orvTagsForString(editorText()),
                           KLBTextEngine::fileTagsForFile(file, store),
                           std::nullopt,
                           {}};
    outcome.result = resolveMetaTags(outcome.metadataTags, outcome.fileTags, syncTags, prompt);

    // The set already holds the metadata tags here. If the write fails, the result stays
    // UpdateFileTags and fileTags still shows the wanted tags, so a caller has to look at
    // fileTagError.
    if (outcome.result == TagSyncResult::UpdateFileTags) {
        outcome.fileTagError = store.writeFileTags(
            file, std::vector<std::string>(outcome.fileTags.begin(), outcome.fileTags.end()));
    } else if (outcome.result == TagSyncResult::UpdateMetadataTags) {
        const std::string text = editorText(); // as it is now the user has answered
        // metadataTags is by now the file's set; tags "a" and "b" give the value "a, b".
        const std::string value = joinTags(outcome.metadataTags);
        CStringPtr updated(
            orv_string_update_metavalue_for_key(text.c_str(), "tags", value.c_str()));
        // A null result leaves newText unset although the result is UpdateMetadataTags, so callers
        // must test it before replacing the editor's text.
        if (updated) outcome.newText = std::string(updated.get());
    }
    return outcome;
}
