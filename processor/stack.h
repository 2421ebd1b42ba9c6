// SPDX-License-Identifier: MIT
// Growable array of untyped pointers, used as stack and as list.
// It never owns what its items point to.
#pragma once

#include <cstddef>
#include <memory>

struct stack {
    size_t size;     // items in use; item size-1 is the top
    size_t capacity; // item slots allocated
    void** item;
};

stack* stack_new(int startingSize);
void stack_free(stack* s);
void stack_push(stack* s, void* element);
void* stack_pop(stack* s);
void* stack_peek(stack* s);
void* stack_peek_index(stack* s, size_t index);
void stack_sort(stack* s, int (*compare)(const void*, const void*));

struct StackDeleter {
    void operator()(stack* s) const { stack_free(s); }
};
using StackPtr = std::unique_ptr<stack, StackDeleter>;

inline StackPtr make_stack(int startingSize = 0) { return StackPtr(stack_new(startingSize)); }
