# SPDX-License-Identifier: MIT
# Zip archives: libzip.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(processor PRIVATE PkgConfig::LIBZIP)
