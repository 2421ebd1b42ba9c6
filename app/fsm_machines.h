// SPDX-License-Identifier: MIT
// The application's four machines: appFSM (activation and hiding) and, in every notebook
// window, listFSM (the notes-list selection), searchFSM (whether the user's text or the
// list selection drives the search field) and editorFSM (whether the open note is being
// edited). The three notebook machines share one numbering of events.
#pragma once

#include <optional>
#include <string>

#include "app/fsm.h"

enum : uint8_t {
  STATE_APP_HIDDEN = 0,
  STATE_APP_ACTIVATED = 1,
  STATE_APP_HIDING = 2,
  STATE_APP_ACTIVATING = 3,
};

enum : int {
  EVENT_APP_WILL_RESIGN = 0,
  EVENT_APP_DID_RESIGN = 1,
  EVENT_APP_WILL_ACTIVATE = 2,
  EVENT_APP_DID_ACTIVATE = 3,
};

enum : uint8_t {
  STATE_LIST_NONE = 0,
  STATE_LIST_ONE = 1,
  STATE_LIST_SEVERAL = 2,
};

enum : uint8_t {
  STATE_SEARCH_EMPTY = 0,
  STATE_SEARCH_QUERY = 1,
  STATE_SEARCH_SELECTION = 2,
};

enum : uint8_t {
  STATE_EDITOR_IDLE = 0,
  STATE_EDITOR_EDITING = 1,
};

enum : int {
  EVENT_ONE_ROW = 0,
  EVENT_SEVERAL_ROWS = 1,
  EVENT_NO_ROW = 2,
  EVENT_QUERY = 3,
  EVENT_QUERY_EMPTY = 4,
  EVENT_EDIT_BEGIN = 9,
  EVENT_EDIT_END = 10,
};

// What appFSM's actions ask of the application delegate (its `object`).
class FsmAppOwner {
 public:
  virtual ~FsmAppOwner() = default;
  // Entering STATE_APP_ACTIVATED: the regular activation policy.
  virtual void fsmAppDidAppear() = 0;
  // Leaving STATE_APP_ACTIVATED: the accessory policy when only the menu-bar icon is wanted.
  virtual void fsmAppWillDisappear() = 0;
};

// What the notebook machines' actions ask of the notebook view controller (their `object`).
class FsmNotebookOwner {
 public:
  virtual ~FsmNotebookOwner() = default;
  virtual void setListFileKey(std::optional<std::string> key) = 0;
  virtual void setSearchQuery(std::optional<std::string> query) = 0;
  virtual void setEditorFileKey(std::optional<std::string> key) = 0;
  // Shows the selected key as the search field's text without starting a search.
  virtual void showSelectionInSearchField(const std::string& key) = 0;
  virtual bool isIgnoringSelectionChanges() const = 0;
};

// Build the kind's static table (once; later calls change nothing).
void fsm_app_map_clear();
void fsm_list_map_clear();
void fsm_search_map_clear();
void fsm_editor_map_clear();

// The kind's table, for fsm_graphviz and tests.
const uint8_t* fsm_app_table();
const uint8_t* fsm_list_table();
const uint8_t* fsm_search_table();
const uint8_t* fsm_editor_table();

int32_t fsm_app_event(fsm* record, int event, void* payload);
int32_t fsm_list_event(fsm* record, int event, void* payload);
int32_t fsm_search_event(fsm* record, int event, void* payload);
int32_t fsm_editor_event(fsm* record, int event, void* payload);

// `object` must be an FsmAppOwner* (app) or FsmNotebookOwner* (the others), or NULL.
void fsm_app_initialize(fsm* record, const char* name, FsmAppOwner* object);
void fsm_list_initialize(fsm* record, const char* name, FsmNotebookOwner* object);
void fsm_search_initialize(fsm* record, const char* name, FsmNotebookOwner* object);
void fsm_editor_initialize(fsm* record, const char* name, FsmNotebookOwner* object);
