# SPDX-License-Identifier: MIT
# Tokens come from slabs except under AddressSanitizer, where each is its own heap
# block. This test builds the token code without AddressSanitizer so that the slab
# allocator itself is exercised (UndefinedBehaviorSanitizer stays on).
zephnote_add_test(token_slab_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/token_slab_check.cpp ${CMAKE_CURRENT_SOURCE_DIR}/token.cpp)
if(TARGET token_slab_tests)
  target_compile_options(token_slab_tests PRIVATE -fno-sanitize=address)
  target_include_directories(token_slab_tests PRIVATE ${PROJECT_SOURCE_DIR})
  find_package(Threads REQUIRED)
  target_link_libraries(token_slab_tests PRIVATE Threads::Threads)
endif()
