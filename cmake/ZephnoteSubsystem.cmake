# SPDX-License-Identifier: MIT
# zephnote_subsystem(NAME [LIBS ...])
# One library per subsystem folder: every .cpp in the folder belongs to it, every
# .cmake fragment in the folder is included (generated parsers, extra dependencies,
# extra test programs), and tests/*_test.cpp form the test program NAME_tests.
function(zephnote_subsystem name)
  cmake_parse_arguments(S "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  if(NOT sources AND NOT fragments)
    return()
  endif()
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${S_LIBS})
  foreach(fragment ${fragments})
    include(${fragment})
  endforeach()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(tests)
    zephnote_add_test(${name}_tests SOURCES ${tests} LIBS ${name})
  endif()
endfunction()
