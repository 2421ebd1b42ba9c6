// SPDX-License-Identifier: MIT
// Showing the undo history: CriticMarkup forms of entries, the listing of the history
// and the debug print of patches.
#include "textengine/undo.h"

#include "textengine/glyphwork.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Renders history entries as text for people to read. Each patch is turned into CriticMarkup by
// critic_form, entries join the forms of their patches, and undo_history lists the entries from
// newest to oldest while holding undo_mutex. The strings handed out are malloc'd copies that the
// caller frees, while the print functions write straight to stderr.
char* heap_copy(const std::string& s) {
    char* out = static_cast<char*>(malloc(s.size() + 1));
    if (out) memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Equal text goes to both sides, so equal "a", delete "b", insert "c" gives {~~ab~>ac~~}. A patch
// without text gives an empty string.
std::string critic_form(const patch* p) {
    std::string old_text, new_text;
    for (const diff* d = p->diffs; d; d = d->next) {
        if (d->op != DIFF_INSERT) old_text.append(d->text, d->length);
        if (d->op != DIFF_DELETE) new_text.append(d->text, d->length);
    }
    if (!old_text.empty() && !new_text.empty()) return "{~~" + old_text + "~>" + new_text + "~~}";
    if (!old_text.empty()) return "{--" + old_text + "--}";
    if (!new_text.empty()) return "{++" + new_text + "++}";
    return "";
}

// The first `count` characters of UTF-8 text, never cutting one.
size_t prefix_bytes(const std::string& s, size_t count) {
    size_t i = 0;
    for (size_t chars = 0; i < s.size() && chars < count; ++chars) {
        ++i;
        // Bytes of the form 10xxxxxx continue a character, so they are taken along with its first
        // byte: one character of "é" is 2 bytes.
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

} // namespace

char* critic_markup_from_patch(const patch* p) {
    return p ? heap_copy(critic_form(p)) : nullptr;
}

char* critic_markup_from_patch_group(const patch_group* entry) {
    if (!entry || !entry->patches) return nullptr;
    std::string s;
    for (const patch* p = entry->patches; p; p = p->next)
        s += critic_form(p);
    return heap_copy(s);
}

void print_patch(const patch* p) {
    if (!p) return;
    fprintf(stderr, "\npatch %lu:%lu -> %lu:%lu\n", static_cast<unsigned long>(p->start1),
            static_cast<unsigned long>(p->length1), static_cast<unsigned long>(p->start2),
            static_cast<unsigned long>(p->length2));
    // Positions count in the text before the patch, so an insertion does not advance them: from
    // 10, an equality of 3 and a deletion of 2 put a following insertion at 15.
    unsigned long position = p->start1;
    for (const diff* d = p->diffs; d; d = d->next) {
        if (d->op == DIFF_DELETE) {
            fprintf(stderr, "Delete '%s' at %lu\n", d->text, position);
            position += d->length;
        } else if (d->op == DIFF_EQUAL) {
            fprintf(stderr, "Equality %lu:%lu\n", position, static_cast<unsigned long>(d->length));
            position += d->length;
        } else {
            fprintf(stderr, "Insert '%s' at %lu\n", d->text, position);
        }
    }
}

void print_patches(const patch* chain) {
    for (; chain; chain = chain->next)
        print_patch(chain);
}

char* undo_history(_Glyphwork* gw) {
    if (!gw) return nullptr;
    // The lock is held for the whole walk, since the entries and their links are read directly;
    // the listing is a separate string and can be copied after the unlock.
    pthread_mutex_lock(&undo_mutex);
    std::string listing;
    patch_group* newest = last_group_in_list(gw->undo_head);
    for (const patch_group* e = newest; e; e = e->prev) {
        listing += e == gw->undo_current ? "* " : "  ";
        listing += patch_group_is_blocked(e) ? "X " : "\xE2\x80\xA2 ";
        char* form = critic_markup_from_patch_group(e);
        // An entry without patches has no form and is listed with empty text.
        std::string text = form ? form : "";
        free(form);
        // The limit of 60 characters counts the markup too, so a long form can lose its closing
        // marks.
        size_t cut = prefix_bytes(text, 60);
        listing += text.substr(0, cut);
        if (cut < text.size()) listing += "...";
        // Two 20-digit numbers with their brackets, newline and terminator need 47 bytes, so 64
        // hold any 64-bit values.
        char tail[64];
        snprintf(tail, sizeof tail, " (%lu)[%lu]\n", static_cast<unsigned long>(e->kind),
                 static_cast<unsigned long>(e->clock));
        listing += tail;
    }
    pthread_mutex_unlock(&undo_mutex);
    return heap_copy(listing);
}

void undo_log_history(_Glyphwork* gw) {
    char* listing = undo_history(gw);
    if (!listing) return;
    fprintf(stderr, "----\nstack:\n%s\n----\n", listing);
    free(listing);
}
