// SPDX-License-Identifier: MIT
// Images and style sheets met during an export, each under a stored name made
// for packaging. The export state keeps them keyed by URL in insertion order;
// at the end of an export they pass to the engine as a list in the same order.
#pragma once

#include <memory>

struct scratch_pad;
class orv_random;

struct asset {
    char* url;        // the URL exactly as written in the note (the key)
    char* asset_path; // stored name: a random UUID, no extension
    asset* next;      // following asset once handed to the engine, else NULL
};

// Its stored name is drawn from `random`.
asset* asset_new(const char* url, orv_random& random);
void asset_free(asset* a);
// Frees an asset and every asset after it.
void asset_list_free(asset* head);

void store_asset(scratch_pad* scratch, const char* url);
asset* extract_asset(scratch_pad* scratch, const char* url);

struct AssetDeleter {
    void operator()(asset* a) const { asset_free(a); }
};
using AssetPtr = std::unique_ptr<asset, AssetDeleter>;
