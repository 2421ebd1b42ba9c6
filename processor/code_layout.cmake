# SPDX-License-Identifier: MIT
# The library's objects in the order a conversion to HTML (what the preview runs on
# every note) goes through them, and the other formats' and readers' objects after
# them. A program linked with the library lays its code out in the archive's order.
# A fresh process touches the code of its first conversion page by page, and the
# system maps each page together with the pages around it (64 KB here), all of
# which then count as resident. In name order the other writers' code lay between
# the pieces of the HTML path, and a first conversion of a 100 KB note mapped about
# 430 KB of code. In this order it maps about 280 KB, 1.7 bytes per byte of the
# note. Names are stems of source files, generated ones included. A name that is no
# longer a source is passed over, and a new source goes after the list.
function(zephnote_order_processor_sources)
  set(html_path
      converter engine engine_convert engine_state engine_dispatch export_dispatch export
      html_document lexer parser block_hooks line_type scanners token token_pairs
      delimiters code_text stack d_string links record_arena header_labels label notes writer
      html_writer html_links asset writer_metadata)
  get_target_property(sources processor SOURCES)
  set(first)
  foreach(name IN LISTS html_path)
    foreach(source IN LISTS sources)
      get_filename_component(stem "${source}" NAME_WE)
      if(stem STREQUAL name)
        list(APPEND first "${source}")
        list(REMOVE_ITEM sources "${source}")
        break()
      endif()
    endforeach()
  endforeach()
  set_property(TARGET processor PROPERTY SOURCES ${first} ${sources})
endfunction()

# After the other fragments, which add the generated sources.
cmake_language(DEFER CALL zephnote_order_processor_sources)

# Within the objects, a function a conversion never runs (another format's case, an
# error path) still lay between those it runs, and a 100 KB note's first conversion
# mapped about 300 KB of code for 180 KB that ran. Each function gets a section of its
# own, and a linker script lays the sections of code_layout.functions out together, in
# its order, before the rest of the program's code. A program takes the script only
# when it asks for it (zephnote_lay_out_conversion_code): it places the linker's
# sections, which a test, a fuzz target or a tool has no reason to have done for it.
# The script only adds to the linker's own (INSERT), so it works with GNU ld and lld.
function(zephnote_write_processor_layout_script)
  set(list ${CMAKE_CURRENT_SOURCE_DIR}/code_layout.functions)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines)
  set(code)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      string(APPEND code "    *(.text.${line} .text.${line}.*)\n")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/code_layout.ld)
  file(CONFIGURE OUTPUT ${script} CONTENT
"/* Made from processor/code_layout.functions by processor/code_layout.cmake. */
SECTIONS
{
  .text.conversion :
  {
${code}  }
}
INSERT BEFORE .text;
")
  target_compile_options(processor PRIVATE -ffunction-sections)
  set_property(GLOBAL PROPERTY ZEPHNOTE_CONVERSION_LAYOUT_SCRIPT ${script})
endfunction()

zephnote_write_processor_layout_script()

# Lays out the conversion's code of a program linked with the library as above, for a
# program whose first conversion in a fresh process matters (the application's first
# preview, the cold-start benchmark).
function(zephnote_lay_out_conversion_code target)
  get_property(script GLOBAL PROPERTY ZEPHNOTE_CONVERSION_LAYOUT_SCRIPT)
  target_link_options(${target} PRIVATE "LINKER:-T,${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
