// SPDX-License-Identifier: MIT
// The labels the parse's last step made for a tree's headers, kept for its writers.
// Each header's automatic link carries the label of the header (or of its manual
// label) as its key; every writer puts the same label out as the header's id or
// bookmark, and making it again there, one new text a header, was a second pass over
// every header's text in each export. The texts stay the links'; the record lives as
// long as those, until the engine's next parse or reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct token;

class header_labels {
  public:
    struct entry {
        const token* header = nullptr;
        // The label of the header's link: of its manual label when it has one, else of
        // the header's whole span (borrowed from the link record; never NULL).
        const char* link_label = nullptr;
        bool manual = false; // the link is the manual label's
        // Without a manual label, the header's own label ends where its setext underline
        // starts, so it is not the link's.
        bool ends_at_underline = false;
    };

    void clear() {
        entries_.clear();
        next_ = 0;
        in_text_order_ = true;
    }
    void reserve(size_t headers) { entries_.reserve(headers); }
    // Headers are added in the order of the engine's header list.
    void add(const entry& e);
    // The entry of `header`, or NULL when the parse made none for it. Writers ask for
    // headers in text order, so the one after the last found is looked at first.
    const entry* find(const token* header) const;
    size_t size() const { return entries_.size(); }

  private:
    std::vector<entry> entries_;
    mutable size_t next_ = 0;   // the entry after the last one found
    bool in_text_order_ = true; // the headers' starts grow, so they may be searched by start
};
