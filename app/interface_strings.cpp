// SPDX-License-Identifier: MIT
#include "app/interface_strings.h"

#include <array>
#include <utility>

#include "editor/gw_text_view_menu.h"

namespace {

// The count must match the rows: a spare slot would hold an empty key with an empty text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEnglish{{
    {"menu.item.togglePreview", "Show or Hide Preview"},
    {"menu.item.refreshPreview", "Refresh Preview"},
    {"menu.item.lockPreview", "Lock Preview"},
    {"similarityButton.tooltip", "Show the notes most like this one"},
    {"shareButton.tooltip", "Share the selected notes"},
    {"accessibility.label.notesList", "Notes"},
    {"selectTooManyRows.error", "There are too many notes to select them all at once."},
    {"message.warning", "Warning"},
}};

}  // namespace

QString interfaceString(std::string_view key) {
  // Exact match, first row wins. This table is searched before the menu's titles, so a row here
  // overrides the menu's text for the same key.
  for (const auto& [known, english] : kEnglish)
    if (known == key) return QString::fromUtf8(english.data(), qsizetype(english.size()));
  return GWTextViewMenu::localizedTitle(key);
}
