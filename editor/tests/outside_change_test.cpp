// SPDX-License-Identifier: MIT
#include "editor/outside_change.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using Action = OutsideChangeDecision::Action;

namespace {

// The cases change "milk" in the middle paragraph and "Friday" in the last one, far enough apart
// for a merge to keep both edits.
const std::string kBase = "Groceries\n\nBuy milk and bread at the corner shop on the way home.\n\n"
                          "Ring Anna about the weekend trip to the lake before Friday.\n";

// Changes the first match only and works on a copy, so `kBase` stays as it is. `from` must occur
// in the text: otherwise `replace` gets `npos` as its position and throws `std::out_of_range`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

// Every answer the decision can give, from the same baseline.
TEST(OutsideChange, Decisions) {
    const std::string editorEdit = replaced(kBase, "milk", "oat milk");
    const std::string diskEdit = replaced(kBase, "Friday", "Thursday");
    // No `disk` means the file is gone; no `baseline` means there is nothing to merge from.
    // `conflict` is separate from `action` because a reload is also offered without one, when
    // merging is off.
    struct Case {
        const char* what;
        std::optional<std::string> baseline;
        std::optional<std::string> disk;
        std::string editor;
        bool merge;
        Action action;
        bool conflict;
    };
    const Case cases[] = {
        {"file gone", kBase, std::nullopt, editorEdit, true, Action::FileMissing, false},
        {"our own write or a touch", kBase, kBase, editorEdit, true, Action::Ignore, false},
        {"the editor already shows the disk text", kBase, diskEdit, diskEdit, false, Action::Ignore, false},
        {"edits in different places", kBase, diskEdit, editorEdit, true, Action::ReplaceEditorText, false},
        {"no editor edits: the disk text comes in", kBase, diskEdit, kBase, true, Action::ReplaceEditorText, false},
        {"merging off", kBase, diskEdit, editorEdit, false, Action::OfferReload, false},
        {"both rewrote the same words", kBase, replaced(kBase, "milk and bread", "eggs"),
         replaced(kBase, "milk and bread", "cheese and wine"), true, Action::OfferReload, true},
        {"no baseline to merge from", std::nullopt, diskEdit, editorEdit, true, Action::OfferReload, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OutsideChangeDecision d = decideOutsideChange(c.baseline, c.disk, c.editor, c.merge);
        EXPECT_EQ(d.action, c.action);
        // Checked in both directions, so a conflict reported for a plain reload fails as well.
        EXPECT_EQ(d.conflict.has_value(), c.conflict);
        if (d.conflict) {
            // Nothing is thrown away: both whole versions are offered.
            EXPECT_EQ(d.conflict->diskText, *c.disk);
            EXPECT_EQ(d.conflict->editorText, c.editor);
        }
    }
    // The table compares only actions and conflicts, so the merged text is checked here: it must
    // hold both "oat milk" from the editor and "Thursday" from the disk.
    const OutsideChangeDecision merged = decideOutsideChange(kBase, diskEdit, editorEdit, true);
    EXPECT_EQ(merged.text, replaced(editorEdit, "Friday", "Thursday"));
}
