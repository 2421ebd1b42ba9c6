# SPDX-License-Identifier: MIT
# Tokens come from arenas except under AddressSanitizer, where each is its own heap
# block. This test builds the token code without AddressSanitizer so that the arenas
# themselves are exercised (UndefinedBehaviorSanitizer stays on).
zephnote_add_test(token_arena_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/token_arena_check.cpp ${CMAKE_CURRENT_SOURCE_DIR}/token.cpp
  LIBS processor)
if(TARGET token_arena_tests)
  target_compile_options(token_arena_tests PRIVATE -fno-sanitize=address)
  target_include_directories(token_arena_tests PRIVATE ${PROJECT_SOURCE_DIR})
  find_package(Threads REQUIRED)
  target_link_libraries(token_arena_tests PRIVATE Threads::Threads)
endif()
