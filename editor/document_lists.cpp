// SPDX-License-Identifier: MIT
#include "editor/document_lists.h"

#include "processor/asset.h"
#include "processor/d_string.h"
#include "processor/file.h"
#include "processor/links.h"
#include "processor/meta.h"
#include "processor/notes.h"
#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_types.h"
#include "processor/writer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace editor {
namespace {

// Turns what a parsed engine holds (stacks, metadata, asset list) into plain vectors of headings,
// changes, defined keys, local files and bibliography keys. The exporters that walk stacks go
// through stackSize, which reads a null stack as empty, and stackAt, which casts the entry. Token
// positions are byte offsets into the engine's source, and Utf16Counter converts them for the
// change list. Strings are copied out, whereas the heading list holds the engine's own tokens.
// Duplicates are kept in the order they are met.
uint64_t unitsOfByte(unsigned char c) {
    if (c < 0x80 || (c >= 0xC0 && c <= 0xEF))
        return 1;
    // A 4-byte sequence encodes a code point above U+FFFF, which UTF-16 writes as a surrogate
    // pair.
    if (c >= 0xF0 && c <= 0xF7)
        return 2;
    return 0;
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// The cast is unchecked: the caller must name the type the stack was filled with and keep i below
// stackSize.
template <typename T>
T* stackAt(const stack* s, size_t i) {
    return static_cast<T*>(s->item[i]);
}

size_t stackSize(const stack* s) { return s ? s->size : 0; }

bool isLocalURL(const char* url) {
    if (!url || !*url || url[0] == '#')
        return false;
    for (const char* scheme : {"file://", "http://", "https://", "mailto:"})
        if (std::strncmp(url, scheme, std::strlen(scheme)) == 0)
            return false;
    return true;
}

// A change's comment or second part belongs to it when it is written right after it.
bool directlyFollows(const token* t, const token* next) {
    // One test is enough: the two tokens are mates, they are siblings in the tree, or the second
    // starts at the byte where the first ends (start 10, length 5, next start 15).
    return t->mate() == next || t->next == next || next->start == t->start + t->len;
}

const char* sourceOf(const orv_engine* e) { return e->source ? e->source->text : ""; }

} // namespace

uint64_t Utf16Counter::unitsBefore(size_t byte) {
    if (byte > source_.size())
        byte = source_.size();
    // Going backwards restarts the count from zero, so positions asked out of order still come out
    // right, at the price of a new pass.
    if (byte < byte_) {
        byte_ = 0;
        units_ = 0;
    }
    // For a, é, an emoji and b (1, 2, 4 and 1 bytes), byte 7 gives 1 + 1 + 2 = 4 units. An offset
    // inside a sequence counts the whole character, because its lead byte has been passed.
    for (; byte_ < byte; ++byte_)
        units_ += unitsOfByte(static_cast<unsigned char>(source_[byte_]));
    return units_;
}

uint64_t Utf16Counter::unitsIn(std::string_view bytes) {
    uint64_t units = 0;
    for (char c : bytes)
        units += unitsOfByte(static_cast<unsigned char>(c));
    return units;
}

int local_raw_level_for_header(const token* t) {
    if (!t)
        return 0;
    // Relies on the six ATX types being consecutive: BLOCK_H3 gives 2 + 1 = 3.
    if (t->type >= BLOCK_H1 && t->type <= BLOCK_H6)
        return t->type - BLOCK_H1 + 1;
    if (t->type == BLOCK_SETEXT_1)
        return 1;
    if (t->type == BLOCK_SETEXT_2)
        return 2;
    return 0;
}

void export_token_text(std::string& out, const char* source, const token* t) {
    if (!t)
        return;
    // The range tests depend on the order of the token type enumeration, so a type inserted inside
    // either range is hidden too. A hidden token takes its children with it.
    const bool invisible = (t->type >= EMPH_START && t->type <= STRONG_STOP) ||
                           (t->type >= MARKER_BLOCKQUOTE && t->type <= MARKER_LIST_ENUMERATOR) ||
                           t->type == HEADER_LABEL;
    if (invisible)
        return;
    // A TEXT token or a leaf is copied straight from the source; any other token contributes only
    // what its children show.
    if (t->type == TEXT || !t->child) {
        out.append(source + t->start, t->len);
        return;
    }
    export_token_tree_text(out, source, t->child);
}

void export_token_tree_text(std::string& out, const char* source, const token* t) {
    for (; t; t = t->next)
        export_token_text(out, source, t);
}

std::vector<const token*> orv_header_stack(const orv_engine* e) {
    std::vector<const token*> headers;
    for (size_t i = 0; i < stackSize(e->header_stack); ++i)
        headers.push_back(stackAt<token>(e->header_stack, i));
    return headers;
}

std::vector<header> orv_export_changes(const orv_engine* e) {
    std::vector<header> changes;
    const stack* s = e->critic_stack;
    const size_t n = stackSize(s);
    const std::string_view source = e->source ? d_string_view(e->source) : std::string_view();
    Utf16Counter counter(source);
    for (size_t i = 0; i < n;) {
        const token* t = stackAt<token>(s, i);
        const token* next = i + 1 < n ? stackAt<token>(s, i + 1) : nullptr;
        size_t start = t->start;
        size_t end = t->start + t->len;
        size_t consumed = 1;
        // A substitution arrives as two stack entries and may have a comment after them. With all
        // three adjacent, i advances by 3 and one change runs from the start of the first to the
        // end of the last.
        if (next && directlyFollows(t, next) && t->type == PAIR_CRITIC_SUB_DEL) {
            end = next->start + next->len;
            consumed = 2;
            const token* after = i + 2 < n ? stackAt<token>(s, i + 2) : nullptr;
            if (after && directlyFollows(next, after) && after->type == PAIR_CRITIC_COM) {
                end = after->start + after->len;
                consumed = 3;
            }
        } else if (next && directlyFollows(t, next) && next->type == PAIR_CRITIC_COM) {
            end = next->start + next->len;
            consumed = 2;
        }
        // Both ends are clamped to the source, because substr throws when its start lies past the
        // end.
        if (start > source.size())
            start = source.size();
        if (end > source.size() || end < start)
            end = source.size() < start ? start : source.size();
        std::string_view bytes = source.substr(start, end - start);
        // The text stops at the first NUL, while the length below still counts the whole range, so
        // the position in the editor is not shortened.
        const size_t nul = bytes.find('\0');
        header change;
        change.text = std::string(bytes.substr(0, nul));
        // A folded entry keeps the type of its first token.
        change.type = t->type;
        change.start = counter.unitsBefore(start);
        change.length = Utf16Counter::unitsIn(bytes);
        changes.push_back(std::move(change));
        i += consumed;
    }
    return changes;
}

std::vector<std::string> orv_export_references(orv_engine* e) {
    std::vector<std::string> keys;
    const char* source = sourceOf(e);
    // The tree is only read: re-typing the label's brackets as skipped would change
    // what a later export of the same parse writes for an inline note.
    auto takeLabel = [&](const token* label) {
        if (!label)
            return;
        const token* open = label->child;
        CString text;
        // The mate must start at or after the end of the opening marker, or the unsigned length
        // below would wrap. With a marker at 4 of length 2 and its mate at 9, the 3 bytes from 6
        // are cleaned. Labels without such a mate go to the pair cleaner.
        if (open && open->mate() && open->mate()->start >= open->start + open->len) {
            // Between the opening marker ("[", "[^", "[#", "[?", "[>") and its mate.
            const size_t start = open->start + open->len;
            text.reset(clean_string_from_range(source, start, open->mate()->start - start, false));
        } else {
            text.reset(clean_inside_pair(source, label, false));
        }
        if (text)
            keys.emplace_back(text.get());
    };
    for (stack* notes : {e->abbreviation_stack, e->citation_stack, e->footnote_stack, e->glossary_stack})
        for (size_t i = 0; i < stackSize(notes); ++i)
            takeLabel(stackAt<footnote>(notes, i)->label);
    for (size_t i = 0; i < stackSize(e->link_stack); ++i) {
        struct link* l = stackAt<struct link>(e->link_stack, i);
        if (l->label && l->label->type == PAIR_BRACKET)
            takeLabel(l->label);
    }
    for (size_t i = 0; i < stackSize(e->metadata_stack); ++i) {
        const meta* m = stackAt<meta>(e->metadata_stack, i);
        if (m->key)
            keys.push_back(std::string("%") + m->key);
    }
    return keys;
}

std::vector<std::string> orv_export_local_assets(orv_engine* e, const std::optional<std::string>& folder,
                                                 const std::optional<std::string>& file) {
    std::vector<std::string> files;
    // Metadata values belong to the engine.
    if (const char* css = orv_engine_metavalue_for_key(e, "css")) {
        const std::string_view v(css);
        if (!v.empty() && v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
            files.emplace_back(v);
    }
    if (const char* bib = orv_engine_metavalue_for_key(e, "bibtex"); bib && *bib)
        files.emplace_back(bib);
    for (size_t i = 0; i < stackSize(e->link_stack); ++i) {
        const struct link* l = stackAt<struct link>(e->link_stack, i);
        if (isLocalURL(l->url))
            files.emplace_back(l->url);
    }
    for (const asset* a = e->asset_hash; a; a = a->next)
        if (isLocalURL(a->url))
            files.emplace_back(a->url);
    if (folder && file) {
        // The strings in the manifest are freed one by one in the loop, after being copied;
        // StackPtr then releases the stack itself.
        StackPtr manifest(orv_engine_transclusion_manifest(e, folder->c_str(), file->c_str()));
        for (size_t i = 0; i < stackSize(manifest.get()); ++i) {
            const char* path = stackAt<char>(manifest.get(), i);
            if (path && *path)
                files.emplace_back(path);
            std::free(stackAt<char>(manifest.get(), i));
        }
    }
    return files;
}

std::vector<std::string> orv_export_bibtex_keys(orv_engine* e, const std::string& folder) {
    std::vector<std::string> keys;
    const char* value = orv_engine_metavalue_for_key(e, "bibtex"); // the engine's
    if (!value || !*value)
        return keys;
    const CString path{path_from_dir_base(folder.c_str(), value)};
    if (!path)
        return keys;
    DStringPtr file(scan_file(path.get()));
    if (!file)
        file.reset(scan_file((std::string(path.get()) + ".bib").c_str()));
    if (!file)
        return keys;
    const std::string_view text = d_string_view(file.get());
    size_t entry = 0;
    // An entry counts only where its @ opens the file or a line. The search finds the newline, so
    // 1 is added to stand on the @.
    if (text.empty() || text[0] != '@') {
        entry = text.find("\n@");
        if (entry == std::string_view::npos)
            return keys;
        entry += 1;
    }
    for (;;) {
        const size_t open = text.find('{', entry);
        if (open == std::string_view::npos)
            break;
        const size_t comma = text.find(',', open + 1);
        if (comma == std::string_view::npos)
            break;
        // In "@book{doe99," the brace is at 5 and the comma at 11, so 5 characters from 6 give
        // doe99. The key is copied because the file buffer is released on return.
        keys.emplace_back(text.substr(open + 1, comma - open - 1));
        entry = text.find("\n@", comma);
        if (entry == std::string_view::npos)
            break;
        entry += 1;
    }
    return keys;
}

} // namespace editor
