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
