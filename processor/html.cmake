# SPDX-License-Identifier: MIT
# HTML checks of the corpus conversions, parsed with libxml2's HTML parser.
find_package(LibXml2 REQUIRED)
zephnote_add_test(html_corpus_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/html_corpus_check.cpp
  LIBS processor LibXml2::LibXml2)
