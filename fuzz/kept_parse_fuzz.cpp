// SPDX-License-Identifier: MIT
// The text engine's kept parse under edits. A command parses the note once and keeps
// the tree; after an edit it parses again only the blocks around the change and moves
// the rest. After each edit served, the tree it hands out must be the one a whole parse
// of the text makes, token for token, and its index must find the blocks a walk finds.
//
// Input: a byte of choices (extensions, a parse made ahead, an index made at once), the
// note's length (2 bytes) and the note, then edits until the input ends, each an
// operation byte, a place (2 bytes), the bytes it replaces (1 byte) and the length of
// what it types (1 byte) followed by those bytes.
#include "fuzz/fuzz_input.h"
#include "processor/orvelle.h"
#include "processor/token.h"
#include "textengine/command_engine.h"
#include "textengine/block_cache.h"
#include "textengine/command_parse.h"
#include "textengine/glyphwork.h"
#include "textengine/undo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

// Whole parses after every edit: past a few thousand bytes a run learns nothing more per
// second spent.
constexpr size_t kMaxNoteBytes = 8192;
// Edits after which the note is parsed whole and compared.
constexpr int kMaxEdits = 64;

// The extensions that change how a note parses: plain Markdown, footnotes and the like,
// CriticMarkup, metadata never read, smart typography.
constexpr uint64_t kParseExtensions[] = {EXT_COMPATIBILITY, EXT_NOTES, EXT_CRITIC,
                                         EXT_SKIP_METADATA, EXT_SMART};

struct GwDeleter {
    void operator()(_Glyphwork* gw) const { gw_free(gw, true); }
};

// Every token's type and span, depth first: what a tree says about the text.
std::string tree_of(orv_engine* e) {
    return token_description(orv_engine_root(e), 0, nullptr);
}

[[noreturn]] void finding(const char* what, const std::string& kept, const std::string& whole) {
    std::fprintf(stderr, "kept parse: %s\n  kept:  %s\n  whole: %s\n", what, kept.c_str(),
                 whole.c_str());
    std::abort();
}

// The kept parse served now: of the text as it is, the tree a whole parse makes, its
// chain linked both ways, and its index finding each offset's block as a walk does.
void check_served(_Glyphwork* gw, KeptCommandParse& kept) {
    orv_engine* served = kept.current(gw);
    if (!served) return; // out of memory
    const std::string text(gw_dstring(gw)->text, gw_length(gw));
    const DString* source = orv_engine_d_string(served);
    if (std::string(source->text, source->length) != text)
        finding("source differs from the text", std::string(source->text, source->length), text);

    DStringPtr copy = make_d_string("");
    if (!copy) return;
    d_string_append_c_array(copy.get(), text.data(), text.size());
    OrvEnginePtr fresh = command_engine(gw, copy.get());
    if (!fresh) return;
    orv_engine_parse_string(fresh.get());
    const std::string keptTree = tree_of(served), wholeTree = tree_of(fresh.get());
    if (keptTree != wholeTree) finding("tree differs from a whole parse", keptTree, wholeTree);

    token* first = orv_engine_root(served)->child;
    token* last = nullptr;
    for (token* t = first; t; t = t->next) {
        if (t->prev() != last) finding("a block's previous link is wrong", keptTree, wholeTree);
        last = t;
    }
    if (first && token_chain_last(first) != last)
        finding("the chain's first block does not know its last", keptTree, wholeTree);
    // Offsets in blocks, at their edges and past the end.
    for (uint64_t at = 0; at <= text.size() + 1; at += 1 + at / 4) {
        const token* walked = first;
        while (walked && uint64_t(walked->start) + walked->len <= at)
            walked = walked->next;
        if (kept.blockAt(at) != walked)
            finding(("the index finds another block at " + std::to_string(at)).c_str(), keptTree,
                    wholeTree);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in(data, size);
    const uint8_t choice = in.take_byte();
    uint64_t extensions = 0;
    for (size_t i = 0; i < std::size(kParseExtensions); ++i)
        if (choice & (1u << i)) extensions |= kParseExtensions[i];
    const std::string note = in.take_bytes(std::min<size_t>(in.take_u16(), kMaxNoteBytes));

    std::unique_ptr<_Glyphwork, GwDeleter> owner(
        gw_new(note.data(), note.size(), GLYPH_COMMANDS | GLYPH_UNDO));
    _Glyphwork* gw = owner.get();
    if (!gw) return 0;
    gw_set_orv_extensions(gw, extensions);
    if (choice & 0x40) {
        // Parsed ahead as the note opens, off the object's thread, its index with it; half
        // of those without the generation, which the first use then learns by comparing.
        DStringPtr copy = make_d_string("");
        if (!copy) return 0;
        d_string_append_c_array(copy.get(), gw_dstring(gw)->text, gw_length(gw));
        const uint64_t generation = (choice & 0x20) ? gw_text_generation(gw) : 0;
        gw_adopt_kept_command_parse(gw, KeptCommandParse::ahead(std::move(copy), extensions,
                                                                gw->orv_language,
                                                                gw_shared_token_arenas(gw),
                                                                generation));
    }
    KeptCommandParse* kept = gw_kept_command_parse(gw);
    if (!kept) return 0;
    if (choice & 0x80) kept->blockAt(0); // indexed before the first edit, or only when asked
    check_served(gw, *kept);

    for (int step = 0; step < kMaxEdits && in.size() > 0; ++step) {
        const uint8_t op = in.take_byte();
        const uint64_t length = gw_length(gw);
        const uint64_t location = in.take_u16() % (length + 1);
        const uint64_t replaced = in.take_byte() % (length - location + 1);
        const std::string text = in.take_bytes(in.take_byte());
        if (length - replaced + text.size() > kMaxNoteBytes) continue;

        switch (op & 7) {
        case 0: // undo and redo give back texts the kept parse may have seen
            gw_undo(gw);
            break;
        case 1:
            gw_redo(gw);
            break;
        case 2: { // the same bytes typed at two places at once, as a command over ranges does
            range ranges[2] = {{location, 0}, {location + replaced, 0}};
            gw_set_selections(gw, ranges, replaced ? 2 : 1);
            gw_replace_at_selections(gw, text.data(), text.size());
            break;
        }
        case 3: // an edit the history never sees
            gw_disable_options(gw, GLYPH_UNDO);
            gw_replace(gw, location, replaced, text.data(), text.size());
            gw_enable_options(gw, GLYPH_UNDO);
            break;
        default:
            gw_replace(gw, location, replaced, text.data(), text.size());
        }
        if (op & 0x08) kept->drop();
        if (op & 0x10) kept->blockAt(location); // the index made now must follow the next edit
        // Edits not served one by one reach the kept tree together.
        if (!(op & 0x20)) check_served(gw, *kept);
    }
    check_served(gw, *kept);
    return 0;
}
