# SPDX-License-Identifier: MIT
# Word splitting for completion counts as letters only what Unicode 7.0 did: the ranges
# assigned later come from the system's DerivedAge.txt at configure time, and utf8proc
# gives the general category.
zephnote_unicode_after_7(textengine)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
target_link_libraries(textengine PUBLIC PkgConfig::UTF8PROC)
