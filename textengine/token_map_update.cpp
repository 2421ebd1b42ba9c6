// SPDX-License-Identifier: MIT
// Parsing the object's own text into the block cache.
#include "processor/orvelle.h"
#include "processor/token.h"
#include "textengine/block_cache.h"
#include "textengine/glyphwork.h"

void gw_update_token_map(_Glyphwork* gw, bool from_shadow) {
    if (!gw) return;
    DString* source = from_shadow ? gw->nstring : gw->storage->text;
    if (!source) return;
    // The OPML and ITMZ readers would replace the source: the object's own text or shadow
    // must never be rewritten by a parse, so those bits are never passed on.
    uint64_t extensions =
        gw->orv_extensions & ~static_cast<uint64_t>(EXT_SOURCE_OPML | EXT_SOURCE_ITMZ);
    OrvEnginePtr engine(orv_engine_create_with_dstring(source, extensions));
    if (!engine) return;
    orv_engine_set_language(engine.get(), static_cast<unsigned short>(gw->orv_language));
    token* root = orv_engine_parse_substring(engine.get(), 0, source->length);
    if (!root) return;
    token* chain = root->child;
    root->child = nullptr;
    token_tree_free(root);
    gw_store_token_map(gw, chain, 0);
}
