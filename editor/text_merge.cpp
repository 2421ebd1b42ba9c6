// SPDX-License-Identifier: MIT
#include "editor/text_merge.h"

#include "editor/three_way_merge.h"

#include "textengine/diff.h"
#include "textengine/patch.h"

#include "processor/d_string.h"

#include <cstdlib>
#include <memory>
#include <unicode/utf8.h>

namespace KLBTextEngine {

namespace {

bool isValidUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int64_t>(s.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool holdsNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

struct Applied {
    CStringPtr bytes;
    bool success = false;
};

// The changes from `from` to `to`, laid onto `onto` (all NUL-terminated).
Applied layChanges(const std::string& from, const std::string& to, const std::string& onto,
                   const dmp_settings& settings) {
    Applied result;
    PatchPtr patches(dmp_patch_from_old_new(from.c_str(), to.c_str(), &settings));
    result.bytes.reset(
        dmp_apply_patch_to_string(patches.get(), onto.c_str(), &result.success, &settings));
    if (!result.bytes) result.success = false;
    return result;
}

// Both sides only inserted text, and at the same place: the base is what they share
// before and after their insertions. Another program appending a line while the user
// types at the end of the note is the common case. The patches cannot be placed (each
// hunk's context now has the other side's insertion in it), yet nothing conflicts:
// both insertions are kept, the disk's first. Nothing when the sides did anything else.
std::optional<std::string> keepBothInsertions(std::string_view base, std::string_view disk,
                                              std::string_view editor) {
    if (disk.size() <= base.size() || editor.size() <= base.size()) return std::nullopt;
    if (holdsNul(base) || holdsNul(disk) || holdsNul(editor)) return std::nullopt;
    size_t prefix = 0;
    while (prefix < base.size() && base[prefix] == disk[prefix] && base[prefix] == editor[prefix])
        ++prefix;
    const std::string_view rest = base.substr(prefix);
    if (!disk.ends_with(rest) || !editor.ends_with(rest)) return std::nullopt;
    const std::string_view diskInsertion = disk.substr(prefix, disk.size() - base.size());
    const std::string_view editorInsertion = editor.substr(prefix, editor.size() - base.size());
    std::string merged;
    merged.reserve(base.size() + diskInsertion.size() + editorInsertion.size());
    merged.append(base.substr(0, prefix)).append(diskInsertion).append(editorInsertion).append(rest);
    // A shared prefix that ends inside a character can still split one wrongly.
    if (!isValidUtf8(merged)) return std::nullopt;
    return merged;
}

} // namespace

MergeResult mergeOriginalString(std::string_view base, std::string_view newText,
                                std::string_view alternative) {
    if (newText == alternative) return {std::string(alternative), true};
    if (holdsNul(base) || holdsNul(newText) || holdsNul(alternative)) return {std::nullopt, false};

    SettingsPtr settings(dmp_default_settings());
    if (!settings) return {std::nullopt, false};
    settings->match_threshold = kMergeMatchThreshold;

    const std::string baseText(base), disk(newText), editor(alternative);
    Applied applied = layChanges(baseText, editor, disk, *settings);
    if (!applied.success) applied = layChanges(baseText, disk, editor, *settings);

    if (!applied.bytes) return {std::nullopt, applied.success};
    std::string merged(applied.bytes.get());
    if (!isValidUtf8(merged)) return {std::nullopt, applied.success};
    return {std::move(merged), applied.success};
}

OutsideChangeMerge mergeOutsideChange(std::string_view baseline, std::string_view diskText,
                                      std::string_view editorText) {
    ThreeWayMerge merge = mergeThreeWay(baseline, diskText, editorText);
    if (merge.kind == ThreeWayMerge::Kind::Conflict) {
        if (auto both = keepBothInsertions(baseline, diskText, editorText))
            return {OutsideChangeMerge::Kind::Merged, std::move(*both), {}};
    }
    if (merge.kind != ThreeWayMerge::Kind::Clean) {
        const bool ambiguous = merge.kind == ThreeWayMerge::Kind::Ambiguous;
        MergeConflict conflict{std::string(diskText), std::string(editorText), std::nullopt,
                               std::string(ambiguous ? kMergeAmbiguousReason : kMergeFailedReason)};
        return {OutsideChangeMerge::Kind::Conflict, {}, std::move(conflict)};
    }
    if (merge.text == editorText) return {OutsideChangeMerge::Kind::EditorUpToDate, {}, {}};
    return {OutsideChangeMerge::Kind::Merged, std::move(merge.text), {}};
}

} // namespace KLBTextEngine
