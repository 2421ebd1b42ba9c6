# SPDX-License-Identifier: MIT
zephnote_lemon(processor parser.y CONFLICTS 120)
# The block parser's report, which a test reads to check that the stack size the
# grammar declares holds the deepest stack its automaton can build.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tests/parser_stack_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZEPHNOTE_PARSER_GENERATED_DIR=\"${CMAKE_CURRENT_BINARY_DIR}/generated\"")
