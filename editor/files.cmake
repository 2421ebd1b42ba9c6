# SPDX-License-Identifier: MIT
# editor_files (Qt): the note file manager, which loads a note into a text storage,
# saves it on "file Q", watches it through the file coordinator and merges outside
# changes; the type checks by MIME type. The logic without Qt is in editor_core.
add_library(editor_files
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_file_manager.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_read_only_bar.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/note_file_types.cpp)
set_target_properties(editor_files PROPERTIES AUTOMOC ON)
target_include_directories(editor_files PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(editor_files PUBLIC editor_core editor_views platform Qt6::Widgets)

zephnote_add_test(editor_files_tests QT
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/file_manager_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/file_manager_safety_test.cpp
  LIBS editor_files)
