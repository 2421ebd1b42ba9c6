// SPDX-License-Identifier: MIT
// Test helper: diff lists as plain (operation, text) runs, and back.
#pragma once

#include "textengine/diff.h"

#include <string>
#include <utility>
#include <vector>

using Runs = std::vector<std::pair<int, std::string>>;
inline constexpr int D = DIFF_DELETE, E = DIFF_EQUAL, I = DIFF_INSERT;

// Copies each text by its stored length, so zero bytes inside survive. The list is only read and
// stays with its owner.
inline Runs runs_of(const diff* list) {
    Runs out;
    for (const diff* d = list; d; d = d->next)
        out.emplace_back(d->op, std::string(d->text, d->length));
    return out;
}

// tail points at the link to fill next, which keeps the runs in order; no runs give null.
inline diff* list_of(const Runs& runs) {
    diff* head = nullptr;
    diff** tail = &head;
    for (const auto& [op, text] : runs) {
        *tail = diff_new(op, text.data(), text.size());
        tail = &(*tail)->next;
    }
    return head;
}
