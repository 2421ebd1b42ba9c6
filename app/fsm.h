// SPDX-License-Identifier: MIT
// Table-driven finite-state machines. A record holds its current state and four arrays
// of actions indexed by state; the transitions live apart, in one static 16 x 16 byte
// table per kind of machine. Feeding an event runs guard, exit, entry and state actions
// in a fixed order under the record's recursive lock, then frees the event's payload
// (a malloc'ed block, or NULL) with free().
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

struct fsm;

using fsm_state_action = int32_t (*)(fsm*, void* payload);
using fsm_guard_condition = bool (*)(fsm*, void* payload);
using fsm_entry_action = void (*)(fsm*, void* payload);
using fsm_exit_action = void (*)(fsm*);

// States and events are numbered 0..15.
constexpr int FSM_SIZE = 16;
using fsm_table = uint8_t[FSM_SIZE * FSM_SIZE];

// Cell values beyond the states.
constexpr uint8_t FSM_IGNORE = 254;
constexpr uint8_t FSM_FAULT = 255;

// Result codes of fsm_event and fsm_state (any other value is a state action's own).
enum fsm_result : int32_t {
  FSM_RESULT_ACCEPTED = 0,
  FSM_RESULT_IGNORED = 2,
  FSM_RESULT_REFUSED = 3,
  FSM_RESULT_INVALID = 4,
  FSM_RESULT_FAULT = 5,
};

struct fsm {
  char* name;
  uint8_t state;
  void* object;
  pthread_mutex_t mutex;
  fsm_state_action state_action[FSM_SIZE];
  fsm_guard_condition guard_condition[FSM_SIZE];
  fsm_entry_action entry_action[FSM_SIZE];
  fsm_exit_action exit_action[FSM_SIZE];
};

void fsm_initialize(fsm* record, const char* name, void* object);
fsm* fsm_new(const char* name, void* object);
void fsm_clean(fsm* record);
void fsm_free(fsm* record);
int32_t fsm_event(fsm* record, int event, void* payload, const uint8_t* table);
int32_t fsm_state(fsm* record, uint8_t target, void* payload);
void fsm_map_clear(uint8_t* table);
void fsm_graphviz(const char* label, const uint8_t* table, const char* const state_names[FSM_SIZE],
                  const char* const event_names[FSM_SIZE]);

struct FsmDeleter {
  void operator()(fsm* record) const { fsm_free(record); }
};
using FsmPtr = std::unique_ptr<fsm, FsmDeleter>;
