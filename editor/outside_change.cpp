// SPDX-License-Identifier: MIT
#include "editor/outside_change.h"

using Action = OutsideChangeDecision::Action;

OutsideChangeDecision decideOutsideChange(const std::optional<std::string>& baseline,
                                          const std::optional<std::string>& diskText,
                                          std::string_view editorText, bool mergeFileChanges) {
    if (!diskText) return {Action::FileMissing, {}, {}};
    // Our own write, a touch, or a save of the same text by someone else.
    if (baseline && *diskText == *baseline) return {};
    // The editor already shows what is on disk: nothing to merge or to lose.
    if (*diskText == editorText) return {};
    if (!baseline) {
        // No common ancestor to merge from: never guess, ask.
        return {Action::OfferReload, {}, KLBTextEngine::MergeConflict{*diskText, std::string(editorText), {}, "Missing baseline text"}};
    }
    if (!mergeFileChanges) return {Action::OfferReload, {}, {}};
    KLBTextEngine::OutsideChangeMerge merge = KLBTextEngine::mergeOutsideChange(*baseline, *diskText, editorText);
    switch (merge.kind) {
    case KLBTextEngine::OutsideChangeMerge::Kind::EditorUpToDate:
        return {};
    case KLBTextEngine::OutsideChangeMerge::Kind::Merged:
        return {Action::ReplaceEditorText, std::move(merge.mergedText), {}};
    case KLBTextEngine::OutsideChangeMerge::Kind::Conflict:
        break;
    }
    return {Action::OfferReload, {}, std::move(merge.conflict)};
}
