// SPDX-License-Identifier: MIT
#include "processor/textbundle.h"

#include "processor/asset.h"
#include "processor/engine_state.h"
#include "processor/label.h"
#include "processor/links.h"
#include "processor/meta.h"
#include "processor/orvelle.h"
#include "processor/package_files.h"
#include "processor/token_types.h"
#include "processor/zip.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Markdown's public type identifier, and ours as the bundle's creator.
constexpr char kInfoJson[] = "{\n"
                             "\t\"version\": 2,\n"
                             "\t\"type\": \"net.daringfireball.markdown\",\n"
                             "\t\"transient\": false,\n"
                             "\t\"creatorIdentifier\": \"org.zephnote\"\n"
                             "}";

constexpr char kAssetFolder[] = "assets/";

// What the rewriting looks up, made once for the whole walk: the stored assets by
// URL, the processed definition blocks, and the link records by where their label
// starts.
struct Lookups {
    std::unordered_map<std::string_view, const asset*> assets;
    std::unordered_set<const token*> definitions;
    std::unordered_map<size_t, std::vector<const struct link*>> links_by_label_start;

    explicit Lookups(const orv_engine* e) {
        for (const asset* a = e->asset_hash; a; a = a->next)
            assets.emplace(a->url, a); // the first stored under a URL wins
        for (size_t i = 0; e->definition_stack && i < e->definition_stack->size; ++i)
            definitions.insert(static_cast<const token*>(e->definition_stack->item[i]));
        for (size_t i = 0; e->link_stack && i < e->link_stack->size; ++i) {
            const auto* l = static_cast<const struct link*>(e->link_stack->item[i]);
            if (l && l->label) links_by_label_start[l->label->start].push_back(l);
        }
    }

    const asset* find(const char* url) const {
        if (!url) return nullptr;
        const auto found = assets.find(url);
        return found == assets.end() ? nullptr : found->second;
    }
};

// Every occurrence of `from` starting in markdown[start, start + len) replaced by
// the asset's path in the package; the change in length is added to `offset`. An
// empty `from` names nothing and changes nothing.
void replace_in_range(DString* markdown, long* offset, size_t start, size_t len, const char* from,
                      const asset& a) {
    if (!from || !*from || start > markdown->length) return;
    const std::string to = std::string(kAssetFolder) + a.asset_path;
    *offset += d_string_replace_text_in_range(markdown, start, len, from, to.c_str());
}

// A parsed offset moved to where that text now stands in the copy.
size_t shifted(size_t parsed, long offset) {
    return static_cast<size_t>(static_cast<long>(parsed) + offset);
}

// The destination of a picture: the whole text between the parentheses, cleaned,
// is the key the export stored the picture under.
void rewrite_picture(const token* parens, DString* markdown, const Lookups& lookups, long* offset) {
    if (parens->len < 2) return;
    const size_t start = shifted(parens->start, *offset);
    if (start > markdown->length || parens->len > markdown->length - start) return;
    CStringPtr key(clean_bytes(markdown->text + start + 1, parens->len - 2, false, true));
    if (const asset* a = lookups.find(key.get()))
        replace_in_range(markdown, offset, start, parens->len, key.get(), *a);
}

// A link definition whose destination names a stored picture.
void rewrite_definition(const token* block, DString* markdown, const Lookups& lookups,
                        long* offset) {
    if (!block->child) return;
    const auto found = lookups.links_by_label_start.find(block->child->start);
    if (found == lookups.links_by_label_start.end()) return;
    // The block's start stands; its end moves with each rewrite inside it.
    const size_t start = shifted(block->start, *offset);
    const long before = *offset;
    for (const struct link* l : found->second)
        if (const asset* a = lookups.find(l->url))
            replace_in_range(markdown, offset, start, shifted(block->len, *offset - before), l->url,
                             *a);
}

// The walk without recursion: a note nests as deep as its quotes and lists.
void walk(token* chain, DString* markdown, const Lookups& lookups, long* offset) {
    std::vector<token*> resume; // where each level above goes on
    token* t = chain;
    while (t || !resume.empty()) {
        if (!t) {
            t = resume.back();
            resume.pop_back();
            continue;
        }
        if (t->type == PAIR_BRACKET_IMAGE && t->next && t->next->type == PAIR_PAREN) {
            rewrite_picture(t->next, markdown, lookups, offset);
            t = t->next->next;
        } else if (t->type == BLOCK_EMPTY && lookups.definitions.count(t)) {
            rewrite_definition(t, markdown, lookups, offset);
            t = t->next;
        } else if (t->child) {
            resume.push_back(t->next);
            t = t->child;
        } else {
            t = t->next;
        }
    }
}

} // namespace

char* textbundle_info_json() {
    return strdup(kInfoJson);
}

void traverse_for_images(token* chain, DString* markdown, orv_engine* e, long* offset) {
    if (!markdown || !e || !offset) return;
    walk(chain, markdown, Lookups(e), offset);
}

void sub_asset_paths(DString* markdown, orv_engine* e) {
    if (!markdown || !e || !e->root) return;
    const Lookups lookups(e);
    long offset = 0;
    token* meta_block = e->root->child;
    token_skip_until_type(&meta_block, BLOCK_META);
    bool has_css = false;
    for (size_t i = 0; e->metadata_stack && i < e->metadata_stack->size; ++i) {
        const auto* m = static_cast<const meta*>(e->metadata_stack->item[i]);
        if (!m || !m->key || strcmp(m->key, "css") != 0) continue;
        has_css = true;
        const asset* a = lookups.find(m->value);
        if (!a || !meta_block) continue;
        // The block's start stands; its end moves with each rewrite inside it.
        const long len = static_cast<long>(meta_block->len) + offset;
        replace_in_range(markdown, &offset, meta_block->start, static_cast<size_t>(len), m->value,
                         *a);
    }
    walk(has_css && meta_block ? meta_block : e->root->child, markdown, lookups, &offset);
}

DString* textbundle_create(DString* html, orv_engine* e, const char* directory) {
    if (!html || !e || !e->source) return nullptr;
    DStringPtr result = make_d_string();
    if (!result) return nullptr;
    zip_archive archive;
    zip_new_archive(&archive, &e->state->errors);
    const auto add = [&](const char* name, std::string_view bytes, int level) {
        return zip_add_member(&archive, name, bytes.data(), bytes.size(), level);
    };
    if (!add("info.json", kInfoJson, kZipLevelBest))
        e->state->report("Error adding JSON info to zip.\n");
    if (!add(kAssetFolder, {}, kZipLevelStored))
        e->state->report("Error adding assets directory to zip.\n");
    {
        DStringPtr markdown = make_d_string();
        d_string_append_c_array(markdown.get(), e->source->text, e->source->length);
        sub_asset_paths(markdown.get(), e);
        if (!add("text.markdown", d_string_view(markdown.get()), kZipLevelBest))
            e->state->report("Error adding content to zip.\n");
    }
    if (!add("text.html", d_string_view(html), kZipLevelBest))
        e->state->report("Error adding content to zip.\n");

    for_each_asset_file(
        e, directory,
        [&](const asset& a, std::string_view bytes) {
            const std::string name = std::string(kAssetFolder) + a.asset_path;
            if (!add(name.c_str(), bytes, kZipLevelBest))
                e->state->report("Error adding asset '%s' to zip.\n", name.c_str());
        },
        [&](const asset& a) { e->state->report("Unable to store '%s' in TextBundle\n", a.url); });

    if (!zip_finalize_archive(&archive, result.get())) e->state->report("Error finalizing zip.\n");
    return result.release();
}

bool textbundle_write_wrapper(const char* path, DString* html, orv_engine* e,
                              const char* directory) {
    if (!path || !e) return false;
    DStringPtr package(textbundle_create(html, e, directory));
    return package && write_package_bytes(path, package.get(), e);
}

bool textbundle_write_folder(const char* path, DString* html, orv_engine* e,
                             const char* directory) {
    if (!path || !e) return false;
    DStringPtr package(textbundle_create(html, e, directory));
    return package &&
           unzip_data_to_path(package->text, package->length, path, &e->state->errors) == 0;
}
