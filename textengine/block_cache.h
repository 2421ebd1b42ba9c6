// The cached top-level blocks of the last highlighting parse, and the range to parse
// again after an edit.
#pragma once

#include <cstdint>

struct _Glyphwork;

void ext_init_orv(_Glyphwork* gw);
void ext_cleanup_orv(_Glyphwork* gw);
void gw_set_orv_extensions(_Glyphwork* gw, uint64_t bits);
void gw_set_orv_language(_Glyphwork* gw, int16_t language);
