// SPDX-License-Identifier: MIT
// Option bits and processor extensions from user defaults, and the defaults the
// storage follows while it lives.
#include "editor/gw_text_storage.h"
#include "editor/storage_options.h"

#include "platform/main_thread.h"
#include "textengine/block_cache.h"
#include "textengine/critic_tracking.h"
#include "textengine/glyphwork.h"
#include "textengine/smart_typing.h"

#include <algorithm>
#include <string>

// Turns user defaults into option bits for glyphwork and extension bits for ORV, and keeps a live
// storage in step with them. The two key tables serve both ways: glyphworkOptions and
// orvExtensions gather bits by reading each key, while observeUserDefaults watches the same keys
// and onDefaultChanged applies a single change. Extension changes land in two stages, in gw_ at
// once and in the highlighting engine later on the main thread. The methods that pass values to
// gw_ do nothing while it is null.
const OptionKey kGlyphOptionKeys[24] = {
    {"GLYPH_PAIRS", 0x2},
    {"GLYPH_PERIOD", 0x4},
    {"GLYPH_TABS", 0x8},
    {"GLYPH_ENTER_LIST", 0x20},
    {"GLYPH_ENTER_LIST_2X", 0x40},
    {"GLYPH_ENTER_LIST_SAME", 0x80},
    {"GLYPH_ENTER_BLOCKQUOTE", 0x100},
    {"GLYPH_ENTER_INDENT", 0x200},
    {"GLYPH_ENTER_HEADER_TC", 0x800},
    {"GLYPH_ENTER_HEADER_HASH", 0x1000},
    {"GLYPH_ENTER_TABLE", 0x2000},
    {"GLYPH_EXPANSION", 0x8000},
    {"REQUIRE_DELIMITER", 0x10000},
    {"PRESERVE_DELIMITER", 0x20000},
    {"GLYPH_HISTORY_UNDO", 0x80000},
    {"GLYPH_INTERNAL_COMPLETE", 0x800000},
    {"GLYPH_EXTERNAL_COMPLETE", 0x1000000},
    {"GLYPH_DEBUG", 0x4000000},
    {"GLYPH_ENTER_LINEBREAK", 0x8000000},
    {"GLYPH_ORV_TAB_LIST", 0x10000000},
    {"GLYPH_ORV_MINUS_BULLET", 0x20000000},
    {"GLYPH_ORV_PLUS_BULLET", 0x40000000},
    {"GLYPH_ORV_STRONG_UNDER", 0x80000000},
    {"GLYPH_ORV_EMPH_UNDER", 0x100000000},
};

// A new entry needs the array size raised with it; it is then read and observed like the others,
// as the loops run over the whole table.
const OptionKey kExtensionKeys[11] = {
    {"EXT_SMART", 0x8},          {"EXT_NO_LABELS", 0x20},  {"EXT_NOTES", 0x10},
    {"EXT_RANDOM_FOOT", 0x1000}, {"EXT_RANDOM_LABELS", 0x10000}, {"EXT_SNIPPET", 0x4},
    {"EXT_COMPLETE", 0x2},       {"EXT_TRANSCLUDE", 0x2000}, {"EXT_CRITIC", 0x200},
    {"EXT_CRITIC_ACCEPT", 0x400}, {"EXT_CRITIC_REJECT", 0x800},
};

namespace {

constexpr uint64_t kAlwaysOn = GLYPH_COUNTS | GLYPH_PLACEHOLDERS | GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COMMANDS;
constexpr uint64_t kCompatibilityExtensions = 0x121; // compatibility, no labels, reserved

} // namespace

uint64_t GWTextStorage::glyphworkOptions() const {
    uint64_t bits = kAlwaysOn;
    // Change tracking has no key in the table: its state lives in gw_, so it is carried over from
    // there or a rebuilt set of bits would lose it.
    if (gw_ && gw_options_are_enabled(gw_, GLYPH_TRACK_CHANGES)) bits |= GLYPH_TRACK_CHANGES;
    for (const OptionKey& option : kGlyphOptionKeys)
        if (defaults_.boolForKey(option.key)) bits |= option.bit;
    // GLYPH_ENTER has no key of its own and is derived: turning on GLYPH_ENTER_TABLE alone sets
    // both bits. The header keys below add GLYPH_ENTER_HEADER as well.
    if (bits & (GLYPH_ENTER_LIST | GLYPH_ENTER_BLOCKQUOTE | GLYPH_ENTER_INDENT | GLYPH_ENTER_TABLE))
        bits |= GLYPH_ENTER;
    if (bits & (GLYPH_ENTER_HEADER_TC | GLYPH_ENTER_HEADER_HASH)) bits |= GLYPH_ENTER_HEADER | GLYPH_ENTER;
    return bits;
}

uint64_t GWTextStorage::orvExtensions() const {
    // Compatibility replaces the other extensions rather than joining them, so their keys are not
    // even read.
    if (defaults_.boolForKey("EXT_COMPATIBILITY")) return kCompatibilityExtensions;
    uint64_t bits = 0;
    for (const OptionKey& extension : kExtensionKeys)
        if (defaults_.boolForKey(extension.key)) bits |= extension.bit;
    return bits;
}

void GWTextStorage::setORVExtensionsUsing(uint64_t extensions) {
    if (!gw_) return;
    gw_set_orv_extensions(gw_, extensions);
    gw_set_orv_language(gw_, static_cast<int16_t>(defaults_.integerForKey("orvLanguage")));
    // The highlighting engine is only ever used on the main thread: replace it there,
    // after the caller's work, then restyle everything with it.
    platform::MainThread::runAsync([this, alive = std::weak_ptr<bool>(alive_), extensions] {
        // This may run after the storage is gone, so the flag must be tested before anything is
        // reached through `this`.
        if (alive.expired()) return;
        recreateEngine(extensions);
        applyHighlighting();
    });
}

void GWTextStorage::setORVExtensionsFromDefaults() {
    setORVExtensionsUsing(orvExtensions());
}

void GWTextStorage::assignSmartPairs(const QString& pairs) {
    // The temporary UTF-8 bytes live until the call returns, so the pointer is good for the call
    // itself and no longer.
    if (gw_) gw_assign_glyph_pairs(gw_, pairs.toUtf8().constData());
}

void GWTextStorage::assignSmartPairs() {
    const std::optional<std::string> pairs = defaults_.stringForKey("smartPairCharacters");
    // A missing setting and an empty one both fall back to the default pairs, so clearing the text
    // does not turn pairing off.
    assignSmartPairs(pairs && !pairs->empty() ? QString::fromStdString(*pairs) : QString(kDefaultSmartPairs));
}

void GWTextStorage::assignCriticMarkupComment() {
    if (!gw_) return;
    if (!defaults_.boolForKey("markupInsertStamp")) {
        // Without the stamp the template is emptied, which also removes one set earlier.
        gw_set_critic_comment_template(gw_, "");
        return;
    }
    const std::string comment = defaults_.stringForKey("markupComment").value_or("");
    std::string date;
    if (defaults_.boolForKey("markupInsertDateStamp")) {
        date = defaults_.stringForKey("markupDateFormat").value_or("");
        // The separator is needed only after a comment: "AB" with the format "yyyy" gives "AB -
        // yyyy", and no comment gives "yyyy". The format text is passed on as it stands.
        if (!comment.empty()) date = " - " + date;
    }
    // This is what a format of one space makes after a comment; it is dropped so that the comment
    // stands alone.
    if (date == " -  ") date.clear();
    gw_set_critic_comment_template(gw_, (comment + date).c_str());
}

void GWTextStorage::observeUserDefaults() {
    // Observing a key only delivers its changes; what happens then is decided by the branches of
    // onDefaultChanged, so a key added here needs one there.
    std::vector<std::string> keys = {"EXT_COMPATIBILITY", "orvLanguage", "orvListMarker", "smartPairCharacters",
                                     "markupInsertStamp", "markupComment", "markupDateFormat",
                                     "markupInsertDateStamp", "useElasticTabstops", "GWElasticTabstopMinWidth",
                                     "undoCoalescing", "defaultTextAlignment", "defaultWritingDirection",
                                     "defaultLineSpacing", "defaultFontName", "defaultFontSize",
                                     "defaultHorizontalPadding", "defaultVerticalPadding", "GWMakeLinksClickable",
                                     "GWMakeTagsClickable", "GWSupportWikiLinks", "orvTabsEqual"};
    for (const OptionKey& extension : kExtensionKeys)
        keys.emplace_back(extension.key);
    for (const OptionKey& option : kGlyphOptionKeys)
        keys.emplace_back(option.key);
    for (std::string& key : keys) {
        // Changes may come from any thread; the storage is touched on the main thread only.
        observations_.push_back(defaults_.observe(key, [this, alive = std::weak_ptr<bool>(alive_)](const std::string& k) {
            // The inner lambda borrows `k` and `alive` by reference, so it relies on runSync
            // returning after the lambda has run; an asynchronous call would need copies.
            platform::MainThread::runSync([&] {
                if (!alive.expired()) onDefaultChanged(k);
            });
        }));
    }
}

void GWTextStorage::onDefaultChanged(const std::string& key) {
    if (key.empty() || !gw_) return;
    for (const OptionKey& option : kGlyphOptionKeys) {
        if (key == option.key) {
            if (defaults_.boolForKey(key))
                gw_enable_options(gw_, option.bit);
            else
                gw_disable_options(gw_, option.bit);
            return;
        }
    }
    // The compatibility and language keys are not in the table but take the same path: one
    // switches the whole set of bits, the other is applied by the same setter. Any of these keys
    // rebuilds all the bits.
    const bool extension = key == "EXT_COMPATIBILITY" || key == "orvLanguage" ||
                           std::any_of(std::begin(kExtensionKeys), std::end(kExtensionKeys),
                                       [&](const OptionKey& e) { return key == e.key; });
    if (extension) {
        setORVExtensionsFromDefaults();
    } else if (key == "orvListMarker") {
        const int64_t marker = defaults_.integerForKey(key);
        // Setting the bullet defaults runs their own reactions, which set the same bits.
        defaults_.setBool("GLYPH_ORV_PLUS_BULLET", marker == 1);
        defaults_.setBool("GLYPH_ORV_MINUS_BULLET", marker == 2);
        // Both bits are cleared before one is set, so going from 1 to 2 leaves only the minus bit,
        // and a marker other than 1 or 2 leaves neither.
        gw_disable_options(gw_, GLYPH_ORV_PLUS_BULLET | GLYPH_ORV_MINUS_BULLET);
        if (marker == 1) gw_enable_options(gw_, GLYPH_ORV_PLUS_BULLET);
        if (marker == 2) gw_enable_options(gw_, GLYPH_ORV_MINUS_BULLET);
    } else if (key == "smartPairCharacters") {
        assignSmartPairs();
    } else if (key == "markupInsertStamp" || key == "markupComment" || key == "markupDateFormat" ||
               key == "markupInsertDateStamp") {
        assignCriticMarkupComment();
    } else if (key == "undoCoalescing") {
        setUndoCoalesceLevel(static_cast<int16_t>(defaults_.integerForKey(key)));
    } else if (key == "useElasticTabstops" || key == "GWElasticTabstopMinWidth") {
        // Both values are read again whichever key changed, so they are up to date together before
        // the text is restyled.
        useElasticTabstops_ = defaults_.boolForKey("useElasticTabstops");
        elasticTabStopMinWidth_ = defaults_.doubleForKey("GWElasticTabstopMinWidth");
        applyHighlighting();
    } else if (key == "GWMakeLinksClickable" ||
               key == "GWMakeTagsClickable" || key == "GWSupportWikiLinks") {
        applyHighlighting();
    } else if (key.rfind("default", 0) == 0) {
        // Reached by prefix for the font, spacing, alignment, direction and padding keys; rfind
        // from position 0 can match only at the start. A key beginning with "default" that needs
        // other handling must be tested before this branch.
        loadDefaultsFromPreferences();
    }
}
