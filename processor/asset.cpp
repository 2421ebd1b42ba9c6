// SPDX-License-Identifier: MIT
#include "processor/asset.h"

#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/uuid.h"

#include <cstdlib>
#include <cstring>

// Makes, frees and looks up the assets of an export, one for each URL. store_asset asks
// extract_asset first and hands only a new asset to the scratch pad's table, which owns it through
// AssetPtr; extract_asset lends a pointer that the caller must not free.
asset* asset_new(const char* url, orv_random& random) {
    if (!url) return nullptr;
    asset* a = static_cast<asset*>(calloc(1, sizeof(asset)));
    if (!a) return nullptr;
    a->url = strdup(url);
    a->asset_path = uuid_new(random);
    // calloc left both fields null, so asset_free can take the half-made asset whichever
    // allocation failed.
    if (!a->url || !a->asset_path) {
        asset_free(a);
        return nullptr;
    }
    return a;
}

void asset_free(asset* a) {
    if (!a) return;
    free(a->url);
    free(a->asset_path);
    free(a);
}

void asset_list_free(asset* head) {
    while (head) {
        asset* next = head->next;
        asset_free(head);
        head = next;
    }
}

void store_asset(scratch_pad* scratch, const char* url) {
    if (!scratch || !url || extract_asset(scratch, url)) return;
    AssetPtr a(asset_new(url, scratch->engine_state->random));
    if (a) scratch->asset_table.insert(url, std::move(a));
}

asset* extract_asset(scratch_pad* scratch, const char* url) {
    if (!scratch || !url) return nullptr;
    AssetPtr* found = scratch->asset_table.find(url);
    return found ? found->get() : nullptr;
}
