// SPDX-License-Identifier: MIT
#include "preview/scroll_map.h"

#include "processor/orvelle.h"
#include "processor/token.h"
#include "processor/token_types.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace preview {
namespace {

// Each kind of block and the element the page shows it as, in the order they are paired.
struct Kind {
    // A kind lists two types where the parser tells tight lists from loose ones, since the page
    // shows both as the same element.
    std::initializer_list<uint16_t> types;
    const char* tag;
};
// Blocks of a type not listed here give the map no points, and positions inside them are
// interpolated between neighbours. BODY and DIV are absent because buildScrollMap treats them
// apart.
const Kind kKinds[] = {
    {{BLOCK_H1}, "H1"},
    {{BLOCK_H2}, "H2"},
    {{BLOCK_H3}, "H3"},
    {{BLOCK_H4}, "H4"},
    {{BLOCK_H5}, "H5"},
    {{BLOCK_H6}, "H6"},
    {{BLOCK_HR}, "HR"},
    {{BLOCK_PARA}, "P"},
    {{BLOCK_TABLE}, "TABLE"},
    {{BLOCK_LIST_ENUMERATED, BLOCK_LIST_ENUMERATED_LOOSE}, "OL"},
    {{BLOCK_LIST_BULLETED, BLOCK_LIST_BULLETED_LOOSE}, "UL"},
};

// A heading raised past level 6 stands for no element.
constexpr uint16_t kNoElement = 0;

// Relies on the six heading types being consecutive numbers, as raiseHeadings does when it adds to
// a type.
bool isHeading(uint16_t type) { return type >= BLOCK_H1 && type <= BLOCK_H6; }

bool isKind(const Kind& kind, uint16_t type) {
    return std::find(kind.types.begin(), kind.types.end(), type) != kind.types.end();
}

} // namespace

// Parses with exceptions turned off: malformed text yields a discarded value, which is not an
// array and so ends as nullopt. An empty array is a valid report and gives an empty list.
std::optional<std::vector<PageElement>> pageElementsFromJSON(std::string_view json) {
    const nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    std::vector<PageElement> elements;
    for (const nlohmann::json& item : list) {
        if (!item.is_object() || item.size() != 1)
            continue;
        const auto entry = item.begin();
        const std::string& tag = entry.key();
        const nlohmann::json& rect = entry.value();
        if (!rect.is_object() || !rect.contains("top") || !rect["top"].is_number())
            continue;
        const double top = rect["top"].get<double>();
        // Without a numeric bottom the element counts as having no height, so its top still serves
        // as a point.
        const double bottom = rect.contains("bottom") && rect["bottom"].is_number() ? rect["bottom"].get<double>() : top;
        elements.push_back({tag, top, bottom});
    }
    return elements;
}

// Only the divisor is guarded; the result is not clamped. An offset of 300 in a total of 1000 with
// a view of 200 gives 300 / 800 = 0.375.
double relativeScrollForOffset(double offset, double totalHeight, double viewHeight) {
    if (offset == 0)
        return 0;
    const double range = std::max(totalHeight - viewHeight, 0.0);
    return range == 0 ? 0 : offset / range;
}

double scrollOffsetForRelativeScroll(double relative, double totalHeight, double viewHeight) {
    // NaN is tested first because std::clamp would hand it back unchanged.
    const double r = std::isnan(relative) ? 0 : std::clamp(relative, 0.0, 1.0);
    return r * (totalHeight - viewHeight);
}

void raiseHeadings(std::vector<EditorBlock>& blocks, int baseLevel) {
    if (baseLevel == 1)
        return;
    for (EditorBlock& block : blocks) {
        if (!isHeading(block.type))
            continue;
        // With base level 3 an H2 becomes an H4, while an H5 would be level 7 and gets kNoElement.
        // The sum is signed, so a base level below 1 that takes a heading under H1 is caught by
        // the same range test.
        const int raised = int(block.type) + baseLevel - 1;
        // Past level 6 the type would read as a rule (the next type), so it pairs with nothing.
        block.type = raised >= BLOCK_H1 && raised <= BLOCK_H6 ? uint16_t(raised) : kNoElement;
    }
}

// Each point joins an editor fraction to a page fraction. With a page 2000 high scrolled to 100,
// an element at viewport top 300 stands at 400 / 2000 = 0.2; if its block starts at 0.25 of the
// editor, the point is (0.25, 0.2).
ScrollMap buildScrollMap(const std::vector<EditorBlock>& blocks, const EditorBlock& document,
                         const std::vector<PageElement>& elements, double scrollY, double webTotalHeight,
                         double zoom) {
    const double pageHeight = webTotalHeight / (zoom > 0 ? zoom : 1);
    // Rectangles are relative to the viewport, so the scroll position is added to make them page
    // positions. The view height of 0 makes the result a fraction of the whole page rather than of
    // its scroll range.
    auto page = [&](double v) { return relativeScrollForOffset(v + scrollY, pageHeight, 0); };
    auto add = [](ScrollMap& map, double edit, double web) {
        map.push_back({static_cast<float>(edit), static_cast<float>(web)});
    };
    ScrollMap map{{0, 0}, {1, 1}};

    // Metadata: the block after it stands where the page's body starts.
    if (blocks.size() > 1 && blocks[0].type == BLOCK_META)
        for (const PageElement& e : elements)
            if (e.tag == "BODY") {
                add(map, blocks[1].top + blocks[1].height, page(e.top));
                break;
            }
    // Footnotes: the end of the text stands where the notes' division starts.
    if (!elements.empty() && elements.back().tag == "DIV")
        add(map, document.top + document.height, page(elements.back().top));

    for (const Kind& kind : kKinds) {
        // Both lists keep document order, so the i-th block of a kind belongs to the i-th element
        // of that kind.
        std::vector<const EditorBlock*> ofKind;
        for (const EditorBlock& block : blocks)
            if (isKind(kind, block.type))
                ofKind.push_back(&block);
        std::vector<const PageElement*> shown;
        for (const PageElement& e : elements)
            if (e.tag == kind.tag)
                shown.push_back(&e);
        // Only equal counts pair up: otherwise the page shows blocks the parse does not
        // (or the other way round) and any pairing would be off.
        if (ofKind.empty() || ofKind.size() != shown.size())
            continue;
        for (size_t i = 0; i < ofKind.size(); ++i) {
            // Top and bottom are both added, so a block that is tall on one side and short on the
            // other is interpolated over its own extent.
            add(map, ofKind[i]->top, page(shown[i]->top));
            add(map, ofKind[i]->top + ofKind[i]->height, page(shown[i]->bottom));
        }
    }

    // cleanScrollMap compares neighbours only and the web lookup takes the first entry that
    // reaches its position, so the points must be in page order first.
    std::stable_sort(map.begin(), map.end(), [](const ScrollMapEntry& a, const ScrollMapEntry& b) {
        return a.webOffset != b.webOffset ? a.webOffset < b.webOffset : a.editOffset < b.editOffset;
    });
    // A drop can bring together two entries that are out of order themselves. Editor offsets 0.5,
    // 0.6, 0.4 lose 0.6 in the first pass and 0.5 only in the second.
    for (int pass = 0; pass < 3; ++pass)
        cleanScrollMap(map);
    return map;
}

void cleanScrollMap(ScrollMap& map) {
    if (map.size() < 2)
        return;
    // Drops are marked first and made afterwards, so every comparison in a pass sees the map as it
    // was when the pass began.
    std::vector<bool> drop(map.size(), false);
    for (size_t i = 0; i + 1 < map.size(); ++i) {
        if (map[i].webOffset == map[i + 1].webOffset) {
            // Of (0.9, 1) and (1, 1) the first goes, which keeps the end anchor; of (0, 0) and
            // (0.1, 0) the second goes, which keeps the start.
            if (map[i + 1].editOffset == 1)
                drop[i] = true;
            else
                drop[i + 1] = true;
        }
        if (map[i].editOffset > map[i + 1].editOffset)
            drop[i] = true;
    }
    ScrollMap kept;
    kept.reserve(map.size());
    for (size_t i = 0; i < map.size(); ++i)
        if (!drop[i])
            kept.push_back(map[i]);
    map.swap(kept);
}

// Finds the first entry at or past x and interpolates from the one before. In the map (0, 0),
// (0.25, 0.2), (1, 1), x = 0.5 gives 0.2 + 0.8 × 0.25 / 0.75, about 0.467.
double webOffsetFromEditorOffset(const ScrollMap& map, double x, const ScrollMapEnds& ends) {
    if (x <= 0)
        return ends.minWeb;
    if (x >= 1)
        return ends.maxWeb;
    double e0 = 0, w0 = 0;
    for (const ScrollMapEntry& entry : map) {
        const double e = entry.editOffset, w = entry.webOffset;
        if (e >= x) {
            const double y = e == e0 ? w : w0 + (w - w0) * (x - e0) / (e - e0);
            return std::clamp(y, ends.minWeb, ends.maxWeb);
        }
        e0 = e;
        w0 = w;
    }
    // Reached when no entry is at or past x, as with an empty map: the position is then carried
    // over unchanged.
    return x;
}

double editorOffsetFromWebOffset(const ScrollMap& map, double x, const ScrollMapEnds& ends) {
    if (x <= 0)
        return ends.minEdit;
    if (x >= 1)
        return ends.maxEdit;
    double e0 = 0, w0 = 0;
    for (const ScrollMapEntry& entry : map) {
        const double e = entry.editOffset, w = entry.webOffset;
        if (w >= x)
            return w == w0 ? e : e0 + (e - e0) * (x - w0) / (w - w0);
        e0 = e;
        w0 = w;
    }
    // Must come before the use of back(), which needs an entry.
    if (map.empty())
        return x;
    const double e = map.back().editOffset, w = map.back().webOffset;
    // Past the last entry the line runs on to an implied (1, 1). With a last entry of (0.6, 0.5),
    // x = 0.75 gives 0.6 + 0.4 × 0.25 / 0.5 = 0.8.
    return w == 1 ? e : e + (1 - e) * (x - w) / (1 - w);
}

// The parse uses an engine of its own, which the unique_ptr frees on every return. The result
// holds copied types and fractions and no tokens, so it can outlive that engine.
std::optional<NoteBlocks> noteBlocks(const std::string& text, uint64_t extensions,
                                     const std::function<std::pair<double, double>(size_t, size_t)>& measure) {
    struct Free {
        void operator()(orv_engine* e) const { orv_engine_free(e, true); }
    };
    std::unique_ptr<orv_engine, Free> engine(orv_engine_create_with_string(text.c_str(), extensions));
    if (!engine)
        return std::nullopt;
    orv_engine_parse_string(engine.get());
    const token* root = orv_engine_root(engine.get());
    if (!root)
        return std::nullopt;
    NoteBlocks note;
    // Walks only the root's children, in note order. Nested blocks are left out, matching the page
    // script, which reports only direct children of the body.
    for (const token* t = root->child; t; t = t->next) {
        const auto [top, height] = measure(t->start, t->len);
        note.blocks.push_back({t->type, top, height});
    }
    const auto [top, height] = measure(root->start, root->len);
    note.document = {root->type, top, height};
    int baseLevel = 1;
    if (const char* value = orv_engine_metavalue_for_key(engine.get(), "baseheaderlevel")) // the engine's
        baseLevel = std::atoi(value);
    raiseHeadings(note.blocks, baseLevel);
    return note;
}

} // namespace preview
