// SPDX-License-Identifier: MIT
// Seam: smart pairs, placeholders, smart Tab and smart Enter are not built yet; every
// typing hook leaves the edit alone.
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"

void ext_init_pairs(_Glyphwork* gw) {
    gw->pair_inserted = false;
}
void ext_cleanup_pairs(_Glyphwork*) {}
range ext_replace_pairs(_Glyphwork*, range*, DString*) {
    return RANGE_NOT_FOUND;
}
range ext_replace_placeholder(_Glyphwork*, range*, DString*) {
    return RANGE_NOT_FOUND;
}
range ext_replace_tabs(_Glyphwork*, range*, DString*) {
    return RANGE_NOT_FOUND;
}
range ext_replace_newlines(_Glyphwork*, range*, DString*) {
    return RANGE_NOT_FOUND;
}
