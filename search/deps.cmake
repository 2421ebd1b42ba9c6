# SPDX-License-Identifier: MIT
# utf8proc normalises words on both the index and the query side.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
target_link_libraries(search PUBLIC PkgConfig::UTF8PROC)
