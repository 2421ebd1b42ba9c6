# SPDX-License-Identifier: MIT
# Parsers (lemon) and scanners (re2c) are generated into the build tree from the
# grammar files kept beside the code that uses them. Nothing generated is committed.
find_program(LEMON_EXECUTABLE lemon REQUIRED)
find_program(RE2C_EXECUTABLE re2c REQUIRED)
set(ZEPHNOTE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# zephnote_lemon(TARGET grammar.y [CONFLICTS n])
# Generates generated/<name>.cpp (lemon writes C that we compile as C++; the name
# says so to every compiler) and generated/<name>.h and adds them
# to TARGET. The build fails unless lemon reports exactly n conflicts (default 0), so
# a new conflict never slips in resolved by lemon's silent shift preference.
function(zephnote_lemon target grammar)
  cmake_parse_arguments(L "" "CONFLICTS" "" ${ARGN})
  if(NOT DEFINED L_CONFLICTS)
    set(L_CONFLICTS 0)
  endif()
  get_filename_component(name ${grammar} NAME_WE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${outdir}/${name}.cpp ${outdir}/${name}.h
    COMMAND ${CMAKE_COMMAND} -DLEMON=${LEMON_EXECUTABLE}
            -DGRAMMAR=${CMAKE_CURRENT_SOURCE_DIR}/${grammar} -DOUTDIR=${outdir}
            -DCONFLICTS=${L_CONFLICTS} -P ${ZEPHNOTE_CMAKE_DIR}/run_lemon.cmake
    DEPENDS ${grammar} ${ZEPHNOTE_CMAKE_DIR}/run_lemon.cmake
    COMMENT "lemon ${grammar}")
  target_sources(${target} PRIVATE ${outdir}/${name}.cpp ${outdir}/${name}.h)
  target_include_directories(${target} PUBLIC ${outdir})
endfunction()

# zephnote_re2c(TARGET scanner.re [OPTIONS ...])
# Generates generated/<name>.cpp with re2c and adds it to TARGET.
function(zephnote_re2c target input)
  cmake_parse_arguments(R "" "" "OPTIONS" ${ARGN})
  get_filename_component(name ${input} NAME_WE)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${outdir}/${name}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${RE2C_EXECUTABLE} ${R_OPTIONS} -o ${outdir}/${name}.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/${input}
    DEPENDS ${input}
    COMMENT "re2c ${input}")
  target_sources(${target} PRIVATE ${outdir}/${name}.cpp)
  target_include_directories(${target} PUBLIC ${outdir})
endfunction()

# zephnote_unicode_after_7(TARGET)
# Generates generated/unicode_after_7.h for TARGET from the system's DerivedAge.txt: the
# code point ranges assigned after Unicode 7.0, sorted by code point, and their lookup
# `unicode_age::assigned_after_7`. Word splitting and the query scanner both judge
# letters as Unicode 7.0 did, so both read the same table from here.
function(zephnote_unicode_after_7 target)
  set(age_file /usr/share/unicode/DerivedAge.txt)
  if(NOT EXISTS ${age_file})
    message(FATAL_ERROR "${age_file} not found (Debian package unicode-data)")
  endif()
  file(STRINGS ${age_file} lines REGEX "^[0-9A-F]+(\\.\\.[0-9A-F]+)? *; *[0-9]+\\.[0-9]+")
  # The file lists its ranges by version; the lookup is a binary search, so they are
  # sorted here. Six hexadecimal digits with leading zeros (the highest code point is
  # 10FFFF) sort as the numbers do.
  set(ranges "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9A-F]+)(\\.\\.([0-9A-F]+))? *; *([0-9]+)\\.([0-9]+)")
      set(first ${CMAKE_MATCH_1})
      set(last ${CMAKE_MATCH_3})
      if(NOT last)
        set(last ${first})
      endif()
      if(CMAKE_MATCH_4 GREATER 7 OR (CMAKE_MATCH_4 EQUAL 7 AND CMAKE_MATCH_5 GREATER 0))
        string(LENGTH ${first} digits)
        math(EXPR pad "6 - ${digits}")
        string(REPEAT "0" ${pad} zeros)
        list(APPEND ranges "${zeros}${first}:${last}")
      endif()
    endif()
  endforeach()
  list(SORT ranges)
  set(UNICODE_AFTER_7_TABLE "")
  foreach(range IN LISTS ranges)
    string(REPLACE ":" ";" bounds ${range})
    list(GET bounds 0 first)
    list(GET bounds 1 last)
    string(APPEND UNICODE_AFTER_7_TABLE "    {0x${first}, 0x${last}},\n")
  endforeach()
  set(UNICODE_AGE_FILE ${age_file})
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  configure_file(${ZEPHNOTE_CMAKE_DIR}/unicode_after_7.h.in ${outdir}/unicode_after_7.h @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${age_file})
  target_include_directories(${target} PRIVATE ${outdir})
endfunction()

# A file compressed as Debian installs documentation (gzip -9n: no name or time inside,
# so the same input always gives the same bytes), made at build time as OUTPUT.
function(zephnote_gzip output input)
  find_program(GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP} -9nc ${input} > ${output}
    DEPENDS ${input}
    VERBATIM)
endfunction()
