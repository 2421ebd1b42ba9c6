# SPDX-License-Identifier: MIT
# The OpenDocument writer and packages, read back with libzip and checked as XML with
# libxml2 (namespaces included).
find_package(LibXml2 REQUIRED)
zephnote_add_test(opendocument_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/opendocument_check.cpp
  LIBS processor LibXml2::LibXml2 PkgConfig::LIBZIP)
