# SPDX-License-Identifier: MIT
# editor_views (Qt): the text storage over the text engine, its highlighting and the
# editor theme's appearance; the editor views over it (text view base, editor view, ruler,
# info bar).
add_library(editor_views
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_appearance.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_highlighter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_styling.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_storage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_commands.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_range_edits.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_deferred_restyle.cpp ${CMAKE_CURRENT_SOURCE_DIR}/block_order.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_list_items.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_elastic_tabstops.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage_options.cpp ${CMAKE_CURRENT_SOURCE_DIR}/idle_compaction.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_info_bar.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_info_view.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_view.cpp ${CMAKE_CURRENT_SOURCE_DIR}/key_input.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_view_commands.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_view_completion.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_view_pasteboard.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_view_menu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/completion_ranges.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/klb_custom_text_view.cpp ${CMAKE_CURRENT_SOURCE_DIR}/klb_text_view_printing.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gw_text_view_printing.cpp ${CMAKE_CURRENT_SOURCE_DIR}/print_layout.cpp ${CMAKE_CURRENT_SOURCE_DIR}/line_numbers_ruler_view.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/line_spacing_layout.cpp ${CMAKE_CURRENT_SOURCE_DIR}/line_start_index.cpp)
set_target_properties(editor_views PROPERTIES AUTOMOC ON)
target_include_directories(editor_views PUBLIC ${PROJECT_SOURCE_DIR})
# Printing; the tests read printed PDF files back with QtPdf.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport Pdf)
target_link_libraries(editor_views PUBLIC editor_core textengine processor platform Qt6::Widgets Qt6::PrintSupport)

zephnote_add_test(editor_views_tests QT
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/text_storage_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/text_commands_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/highlighting_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/incremental_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/edit_reach_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/random_edits_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/range_edits_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/deferred_restyle_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/block_order_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/list_items_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/text_view_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/view_geometry_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/line_spacing_layout_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/completion_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/pasteboard_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/text_view_menu_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/elastic_tabstops_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/printing_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/idle_compaction_test.cpp
  LIBS editor_views Qt6::Pdf)
