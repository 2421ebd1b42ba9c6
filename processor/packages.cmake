# SPDX-License-Identifier: MIT
# Checks of the packages and outline documents the writers produce; every XML
# document is parsed with libxml2 to show that it is well-formed.
find_package(LibXml2 REQUIRED)
zephnote_add_test(package_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/epub_check.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/textbundle_check.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/outline_writers_check.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/package_reach_check.cpp
  LIBS processor LibXml2::LibXml2)
