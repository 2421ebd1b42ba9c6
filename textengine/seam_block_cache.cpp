// Seam: until the processor's token tree exists no block chain can be stored, so there is
// nothing to free.
#include "textengine/block_cache.h"

void ext_cleanup_orv(_Glyphwork*) {}
