// SPDX-License-Identifier: MIT
// The content of a list item is parsed again as blocks of their own, and an item whose
// content is another list's last item ("- - - … a", each marker a level) would nest
// those parses as deep as the items: each level held a parser and a dozen native stack
// frames until the levels inside it were done, 500 bytes a level, half a megabyte for
// the thousand levels a line of 2 KB reaches. The last item a parse makes as it takes
// the end of its lines waits instead until that parse is over: nothing the parse does
// after making it depends on the item's content but the list's tightness, and what
// spans the item, which are settled again once it is parsed. The item's content is then
// parsed in a loop beside the one above it, and each level holds its marker alone.
#pragma once

#include <cstdint>

struct orv_engine;
struct token;

// Where the parse of an item's content (at `depth`) leaves the last item it makes at
// the end of its lines, unparsed: set by recursive_parse_list_item for that parse.
struct ListItemWait {
    unsigned short depth; // recurse_depth of the parse
    bool at_end = false;  // while that parse takes the end of its lines
    token* item = nullptr;
    uint16_t type = 0; // the item's type as made, before its list judged its tightness
};

// A parse of lines takes their end (`at_end`), or has taken it: returns the wait that
// applies to it, or NULL.
const ListItemWait* list_item_wait_at_end(orv_engine* e, bool at_end);
