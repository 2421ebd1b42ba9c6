#include "textengine/block_cache.h"

#include "textengine/glyphwork.h"

void ext_init_orv(_Glyphwork* gw) {
    gw->token_map_start = 0;
    gw->token_map = nullptr;
    gw->token_map_cursor = nullptr;
    gw->token_map_valid = 0;
    gw->options |= GLYPH_UTF16_SHADOW;
}

void gw_set_orv_extensions(_Glyphwork* gw, uint64_t bits) {
    if (gw) gw->orv_extensions = bits;
}

void gw_set_orv_language(_Glyphwork* gw, int16_t language) {
    if (gw) gw->orv_language = language;
}
