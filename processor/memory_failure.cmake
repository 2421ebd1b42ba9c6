# SPDX-License-Identifier: MIT
# A conversion that runs out of memory fails and the program goes on. The test program
# makes large allocations fail under AddressSanitizer (a limit set in the program);
# without it the test says it cannot run.
zephnote_add_test(memory_failure_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/memory_failure_check.cpp LIBS processor)
