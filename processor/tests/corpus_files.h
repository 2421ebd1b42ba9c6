// SPDX-License-Identifier: MIT
// Test helper: the notes processor tests read (see testsupport/notes.h).
#pragma once

#include "testsupport/notes.h"
