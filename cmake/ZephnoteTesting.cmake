# SPDX-License-Identifier: MIT
# zephnote_add_test(NAME [QT] SOURCES ... LIBS ...)
# One GoogleTest executable whose cases are registered with CTest one by one. QT
# programs get a main() that makes a QApplication on the headless platform, with the
# XDG folders in a temporary folder of their own (see testsupport/qt_test_main.cpp).
if(ZEPHNOTE_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(zephnote_add_test name)
  if(NOT ZEPHNOTE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/environment.cpp)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/testsupport/environment.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS ZEPHNOTE_DEFAULT_CORPUS="${PROJECT_SOURCE_DIR}/../shared/corpus")
  target_compile_definitions(${name} PRIVATE
    ZEPHNOTE_OWN_NOTES="${PROJECT_SOURCE_DIR}/testsupport/notes"
    ZEPHNOTE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(T_QT)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/qt_test_main.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
