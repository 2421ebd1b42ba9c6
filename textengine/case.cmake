# SPDX-License-Identifier: MIT
# utf8proc: case folding and upper-casing of words with non-ASCII letters.
pkg_check_modules(TEXTENGINE_UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
target_link_libraries(textengine PRIVATE PkgConfig::TEXTENGINE_UTF8PROC)
