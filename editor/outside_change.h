// SPDX-License-Identifier: MIT
// What an outside change to the open note means for the editor: nothing (the disk
// still holds the baseline, or the editor already holds the change), a merged text to
// put into the editor, a question whether to reload, or a file that is gone.
#pragma once

#include "editor/text_merge.h"

#include <optional>
#include <string>
#include <string_view>

// The reload question's texts.
inline constexpr std::string_view kFileChangedMessage = "File has changed";
inline constexpr std::string_view kReloadAfterFailedMergeText =
    "The file on disk has been changed by another program, and the changes could not be merged "
    "successfully.  Do you want to reload the file? Any current edits will be lost.";
inline constexpr std::string_view kReloadText =
    "The file on disk has been changed by another program.  Do you want to reload the file?  Any "
    "current edits will be lost.";
// Added to the question: where Cancel keeps the other program's version.
inline constexpr std::string_view kConflictCopyText =
    "Cancel keeps your version, and the other program's version is kept beside the note as “%1”.";
inline constexpr std::string_view kReloadButton = "Reload";
inline constexpr std::string_view kReloadCancelButton = "Cancel";

struct OutsideChangeDecision {
    enum class Action {
        Ignore,            // nothing to do for the editor
        FileMissing,       // the file is gone or no longer text
        ReplaceEditorText, // `text` holds both sides' changes
        OfferReload,       // ask whether to replace the editor text with the disk text
    };
    Action action = Action::Ignore;
    std::string text;
    // For OfferReload: a merge was tried and failed (the longer question), with both
    // versions kept; false when automatic merging is off.
    std::optional<KLBTextEngine::MergeConflict> conflict;
};

// `baseline` is the text last read from or written to disk, `diskText` the text on
// disk now (nothing when it cannot be read), `editorText` the text in the editor.
OutsideChangeDecision decideOutsideChange(const std::optional<std::string>& baseline,
                                          const std::optional<std::string>& diskText,
                                          std::string_view editorText, bool mergeFileChanges);
