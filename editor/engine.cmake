# SPDX-License-Identifier: MIT
# editor_engine (Qt): the document engine wired to the editor's text storage, Qt's main
# thread, the notification centre and the user defaults.
add_library(editor_engine ${CMAKE_CURRENT_SOURCE_DIR}/orv_document_engine.cpp ${CMAKE_CURRENT_SOURCE_DIR}/qt_folder_panel.cpp)
set_target_properties(editor_engine PROPERTIES AUTOMOC ON)
target_include_directories(editor_engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(editor_engine PUBLIC editor_core editor_views platform Qt6::Widgets)

zephnote_add_test(editor_engine_tests QT
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/document_engine_test.cpp
  LIBS editor_engine)
