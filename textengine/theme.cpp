// SPDX-License-Identifier: MIT
// Theme records, the style-name table, inheritance and the cascades.
#include "textengine/theme.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Creates theme records, fills their gaps from a base theme or from more general styles, and reads
// them back. Zero, an empty font name or an unset colour means "not given", and the merges replace
// only such values, so the first source to supply one wins and the order of the cascades matters.
// The set flags carry the result from step to step: a slot filled by a cascade counts as set and
// can pass its style on. Base values go into slot 0 and the window fields; the token cascades work
// between the slots a pair names.
struct NamedTypes {
    const char* name;
    std::initializer_list<int> types;
};

// Style names by processor token type.
const NamedTypes kStyleNames[] = {
    {"blockquote", {50}},
    {"codeBlock", {51, 52}},
    {"definitionList", {53}},
    {"definition", {54}},
    {"definitionAbbreviation", {55}},
    {"definitionCitation", {56}},
    {"definitionGlossary", {57}},
    {"definitionFootnote", {58}},
    {"definitionLink", {59}},
    {"heading", {61}},
    {"heading1", {62, 78}},
    {"heading2", {63, 79}},
    {"heading3", {64}},
    {"heading4", {65}},
    {"heading5", {66}},
    {"heading6", {67}},
    {"hr", {68}},
    {"html", {69, 170}},
    {"bulletList", {70, 71}},
    {"orderedList", {72, 73}},
    {"listItem", {74, 75}},
    {"metadata", {76}},
    {"table", {80}},
    {"toc", {84}},
    {"criticAddition", {98}},
    {"criticDeletion", {99}},
    {"criticComment", {100}},
    {"criticHighlight", {103}},
    {"criticSubstitution", {101, 102}},
    {"pairs", {104}},
    {"angles", {105}},
    {"codeSpan", {106}},
    {"brackets", {107}},
    {"abbreviation", {108}},
    {"footnote", {109}},
    {"glossary", {110}},
    {"citation", {111}},
    {"image", {112}},
    {"variable", {113}},
    {"braces", {114}},
    {"emphasis", {115}},
    {"math", {116}},
    {"parens", {117}},
    {"linkParens", {118}},
    {"quoteSingle", {119}},
    {"quoteDouble", {120}},
    {"subscript", {123}},
    {"superscript", {124}},
    {"strong", {126}},
    {"bracesDouble", {128}},
    {"markup", {129}},
    {"htmlComment", {173}},
};

// Guards the set and styles arrays, which both hold kThemeSlotCount entries.
bool valid_slot(int slot) {
    return slot >= 0 && slot < kThemeSlotCount;
}

} // namespace

char** orv_highlighting_names() {
    // Zeroed, so token types missing from the table keep a null name.
    auto** names = static_cast<char**>(calloc(kThemeSlotCount, sizeof(char*)));
    if (!names) return nullptr;
    for (const NamedTypes& entry : kStyleNames)
        for (int type : entry.types)
            names[type] = strdup(entry.name);
    return names;
}

int orv_highlighting_count() {
    return kThemeSlotCount;
}

// Expects an array of kThemeSlotCount entries, each null or from the heap, as
// orv_highlighting_names builds it; free ignores the null ones.
void cleanup_names(char** names) {
    if (!names) return;
    for (int i = 0; i < kThemeSlotCount; ++i)
        free(names[i]);
    free(names);
}

theme* theme_new() {
    // The zeros are what the merges later read as "not given". The set flag of slot 0 stays 0 even
    // though its colours are filled in below.
    auto* t = static_cast<theme*>(calloc(1, sizeof(theme)));
    if (!t) return nullptr;
    style& base = t->styles[0];
    base.foregroundColor = color_black();
    base.markupForegroundColor = color_black();
    base.backgroundColor = color_white();
    base.markupBackgroundColor = color_white();
    return t;
}

// The parent's style with the child's own values laid over it.
static style laid_over(const style& p, const style& c) {
    // Starts from the parent and replaces only what the child gives: with parent size 14, a child
    // size of 0 yields 14 and one of 18 yields 18. A child therefore cannot bring a value back to
    // zero.
    style merged = p;
    if (c.fontName[0]) memcpy(merged.fontName, c.fontName, sizeof merged.fontName);
    auto over = [](auto& into, auto value) {
        if (value != 0) into = value;
    };
    over(merged.fontSize, c.fontSize);
    over(merged.fontScale, c.fontScale);
    over(merged.leftIndent, c.leftIndent);
    over(merged.leftFirstIndent, c.leftFirstIndent);
    over(merged.rightIndent, c.rightIndent);
    over(merged.paraSpace, c.paraSpace);
    over(merged.paraSpaceBefore, c.paraSpaceBefore);
    over(merged.superscript, c.superscript);
    over(merged.underline, c.underline);
    over(merged.textAlignment, c.textAlignment);
    for (auto field : {&style::foregroundColor, &style::backgroundColor, &style::markupForegroundColor,
                       &style::markupBackgroundColor})
        if (color_is_set(c.*field)) merged.*field = c.*field;
    // These flags can only be switched on: a child of a bold parent is bold whatever its own flag
    // says.
    if (c.italic) merged.italic = true;
    if (c.bold) merged.bold = true;
    return merged; // the writing direction always comes from the parent
}

// Fills the gaps in the child's style from the parent's and leaves the parent as it was. Slots
// outside the table are ignored.
void theme_cascade_tokens(theme* t, int parent, int child) {
    if (!t || !valid_slot(parent) || !valid_slot(child)) return;
    // With neither slot set there is nothing to pass on, and the child must stay unmarked.
    if (!t->set[parent] && !t->set[child]) return;
    // Marking the child lets it serve as a parent in a later pair.
    t->set[child] = 1;
    t->styles[child] = laid_over(t->styles[parent], t->styles[child]);
}

// Gives a marker token the markup colours of the element it belongs to, as its ordinary foreground
// and background. With pair {50, 195}, the markup foreground of slot 50 becomes the foreground of
// 195 unless 195 has its own. Fonts, indents and the rest are left to theme_cascade_tokens.
void markup_cascade_token(theme* t, int parent, int child) {
    if (!t || !valid_slot(parent) || !valid_slot(child)) return;
    if (!t->set[parent] && !t->set[child]) return;
    // Raised even when the parent has no markup colour to give.
    t->set[child] = 1;
    style& c = t->styles[child];
    const style& p = t->styles[parent];
    if (!color_is_set(c.foregroundColor) && color_is_set(p.markupForegroundColor))
        c.foregroundColor = p.markupForegroundColor;
    if (!color_is_set(c.backgroundColor) && color_is_set(p.markupBackgroundColor))
        c.backgroundColor = p.markupBackgroundColor;
}

// Takes over the base's text style and window values where the new theme has none; the base is not
// changed. Slots above 0 and the two window flags are not inherited.
void theme_apply_defaults(theme* t, const theme* base) {
    if (!t || !base) return;
    // The new slot 0 still holds its defaults, which count as set where they are opaque.
    if (base->set[0] || t->set[0]) {
        t->set[0] = 1;
        t->styles[0] = laid_over(base->styles[0], t->styles[0]);
    }
    // A colour the base lacks as well stays unset.
    for (auto field : {&theme::caretColor, &theme::selectionColor, &theme::lineNumberColor,
                       &theme::sidebarBackgroundColor, &theme::sidebarTextColor,
                       &theme::sidebarTextColorHighlighted, &theme::sidebarTextColorHighlightedInactive,
                       &theme::sidebarHighlightColor, &theme::sidebarHighlightColorInactive,
                       &theme::sidebarEditHighlightColor, &theme::sidebarEditInsertionPointColor,
                       &theme::windowBackgroundColor, &theme::searchfieldBackgroundColor,
                       &theme::searchfieldTextColor, &theme::searchfieldHighlightColor,
                       &theme::searchfieldInsertionPointColor})
        if (!color_is_set(t->*field)) t->*field = base->*field;
    // Zero reads as "not given", so a theme cannot use 0 to override a base's non-zero metric.
    for (auto field : {&theme::lineHeight, &theme::kerning, &theme::horizontalPadding, &theme::verticalPadding})
        if (t->*field == 0) t->*field = base->*field;
}

// Runs four passes from the most particular source to the more general. As each fills only gaps, a
// marker's colour from its own element in the first pass outranks the "markup" style in the third.
void configure_orv_theme(theme* t) {
    if (!t) return;
    // Pairs of element and marker. This pass reads the markup colours the elements hold on entry,
    // because it changes only foregrounds and backgrounds and the passes that copy markup colours
    // between slots come later.
    static constexpr std::pair<int, int> kMarkupPairs[] = {
        {50, 195},  {51, 157},  {53, 206},  {80, 209},  {98, 85},   {98, 86},   {100, 89},  {100, 90},
        {99, 87},   {99, 88},   {103, 96},  {103, 97},  {102, 91},  {102, 93},  {101, 94},  {101, 95},
        {69, 173},  {62, 196},  {63, 197},  {64, 198},  {65, 199},  {66, 200},  {67, 201},  {78, 202},
        {79, 203},  {70, 204},  {72, 205},  {116, 174}, {116, 175}, {116, 176}, {116, 177}, {116, 178},
        {116, 179}, {118, 146}, {118, 147}, {105, 148}, {105, 149}, {114, 215}, {114, 216}, {128, 150},
        {128, 151}, {107, 136}, {107, 137}, {117, 144}, {117, 145}, {120, 163}, {119, 162}, {108, 138},
        {111, 141}, {109, 139}, {110, 140}, {112, 142}, {113, 143}, {106, 155}, {115, 132}, {115, 133},
        {126, 134}, {126, 135}, {123, 185}, {124, 184}};
    for (auto [parent, child] : kMarkupPairs)
        markup_cascade_token(t, parent, child);

    // The pair {69, 173} also stands in the first table: there 173 gets the markup colours of 69,
    // here whatever it still lacks from the full style.
    static constexpr std::pair<int, int> kGeneralStyles[] = {{53, 54}, {69, 173}, {61, 62}, {61, 63},
                                                             {61, 64}, {61, 65},  {61, 66}, {61, 67},
                                                             {61, 78}, {61, 79}};
    for (auto [parent, child] : kGeneralStyles)
        theme_cascade_tokens(t, parent, child);

    // Every marker token lies under the "markup" style.
    constexpr int kMarkup = 129;
    // Slot 196, for instance, keeps a foreground received from 62 above and takes only its missing
    // values, such as a font size, from 129.
    static constexpr int kMarkers[] = {
        155, 84,  68,  204, 205, 148, 149, 150, 151, 138, 141, 139, 140, 142, 143, 136, 137, 85,
        86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  157, 132, 133, 189, 190, 191,
        192, 193, 194, 195, 206, 196, 197, 198, 199, 200, 201, 202, 203, 177, 176, 179, 178, 175,
        174, 144, 145, 163, 162, 134, 135, 185, 184, 209, 215, 216};
    for (int child : kMarkers)
        theme_cascade_tokens(t, kMarkup, child);

    // Order matters here. {104, 107} comes before the pairs that start at 107, so a style on 104
    // reaches 108 to 113 through it. {117, 118} comes before {104, 117}, so 118 takes only what
    // 117 held before 104 was merged into it.
    static constexpr std::pair<int, int> kPairStyles[] = {
        {117, 118}, {104, 105}, {104, 114}, {104, 128}, {104, 107}, {104, 117}, {104, 120},
        {104, 119}, {107, 108}, {107, 111}, {107, 109}, {107, 110}, {107, 112}, {107, 113}};
    for (auto [parent, child] : kPairStyles)
        theme_cascade_tokens(t, parent, child);
}

// Also true for slots that only a cascade has filled, not just for those given a style directly.
bool theme_modified(const theme* t, int slot) {
    return t->set[slot] != 0;
}
// Points into the theme record, so it is valid only as long as the theme; empty when no font was
// given.
const char* theme_fontName(const theme* t, int slot) {
    return t->styles[slot].fontName;
}
// Returns 0 when neither the slot nor a cascade gave a size; there is no fallback to slot 0 here.
// The other slot accessors hand back the stored value in the same way.
float theme_fontSize(const theme* t, int slot) {
    return t->styles[slot].fontSize;
}
float theme_fontScale(const theme* t, int slot) {
    return t->styles[slot].fontScale;
}
uint32_t theme_foregroundColor(const theme* t, int slot) {
    return t->styles[slot].foregroundColor;
}
uint32_t theme_backgroundColor(const theme* t, int slot) {
    return t->styles[slot].backgroundColor;
}
bool theme_bold(const theme* t, int slot) {
    return t->styles[slot].bold;
}
bool theme_italic(const theme* t, int slot) {
    return t->styles[slot].italic;
}
int16_t theme_superscript(const theme* t, int slot) {
    return t->styles[slot].superscript;
}
int16_t theme_underline(const theme* t, int slot) {
    return t->styles[slot].underline;
}
int16_t theme_textAlignment(const theme* t, int slot) {
    return t->styles[slot].textAlignment;
}
// After a cascade this is the parent's direction, as laid_over does not take the child's.
int16_t theme_writingDirection(const theme* t, int slot) {
    return t->styles[slot].writingDirection;
}
float theme_leftIndent(const theme* t, int slot) {
    return t->styles[slot].leftIndent;
}
float theme_leftFirstIndent(const theme* t, int slot) {
    return t->styles[slot].leftFirstIndent;
}
float theme_rightIndent(const theme* t, int slot) {
    return t->styles[slot].rightIndent;
}
float theme_paraSpace(const theme* t, int slot) {
    return t->styles[slot].paraSpace;
}
float theme_paraSpaceBefore(const theme* t, int slot) {
    return t->styles[slot].paraSpaceBefore;
}

// Belongs to this theme alone: theme_apply_defaults does not copy it from a base, nor the dark
// flag.
bool theme_lightWindow(const theme* t) {
    return t->lightWindow;
}
bool theme_darkWindow(const theme* t) {
    return t->darkWindow;
}
// This and the window colours below may come from the base theme, and can be unset if neither
// theme gave one.
uint32_t theme_caretColor(const theme* t) {
    return t->caretColor;
}
uint32_t theme_selectionColor(const theme* t) {
    return t->selectionColor;
}
uint32_t theme_lineNumberColor(const theme* t) {
    return t->lineNumberColor;
}
uint32_t theme_sidebarBackgroundColor(const theme* t) {
    return t->sidebarBackgroundColor;
}
uint32_t theme_sidebarTextColor(const theme* t) {
    return t->sidebarTextColor;
}
uint32_t theme_sidebarTextColorHighlighted(const theme* t) {
    return t->sidebarTextColorHighlighted;
}
uint32_t theme_sidebarTextColorHighlightedInactive(const theme* t) {
    return t->sidebarTextColorHighlightedInactive;
}
uint32_t theme_sidebarHighlightColor(const theme* t) {
    return t->sidebarHighlightColor;
}
uint32_t theme_sidebarHighlightColorInactive(const theme* t) {
    return t->sidebarHighlightColorInactive;
}
uint32_t theme_sidebarEditHighlightColor(const theme* t) {
    return t->sidebarEditHighlightColor;
}
uint32_t theme_sidebarEditInsertionPointColor(const theme* t) {
    return t->sidebarEditInsertionPointColor;
}
uint32_t theme_windowBackgroundColor(const theme* t) {
    return t->windowBackgroundColor;
}
uint32_t theme_searchfieldBackgroundColor(const theme* t) {
    return t->searchfieldBackgroundColor;
}
uint32_t theme_searchfieldTextColor(const theme* t) {
    return t->searchfieldTextColor;
}
uint32_t theme_searchfieldHighlightColor(const theme* t) {
    return t->searchfieldHighlightColor;
}
uint32_t theme_searchfieldInsertionPointColor(const theme* t) {
    return t->searchfieldInsertionPointColor;
}
// This and the three metrics below are 0 when neither the theme nor its base gave a value.
float theme_line_height(const theme* t) {
    return t->lineHeight;
}
float theme_kerning(const theme* t) {
    return t->kerning;
}
float theme_horizontalPadding(const theme* t) {
    return t->horizontalPadding;
}
float theme_verticalPadding(const theme* t) {
    return t->verticalPadding;
}
