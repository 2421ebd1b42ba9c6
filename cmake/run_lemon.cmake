# SPDX-License-Identifier: MIT
# Runs lemon and checks its conflict count (lemon exits 1 on conflicts yet still
# writes a parser; we decide here whether that parser is acceptable).
file(MAKE_DIRECTORY ${OUTDIR})
execute_process(COMMAND ${LEMON} -d${OUTDIR} ${GRAMMAR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
set(found 0)
if(report MATCHES "([0-9]+) parsing conflicts")
  set(found ${CMAKE_MATCH_1})
endif()
if(NOT found EQUAL CONFLICTS)
  message(FATAL_ERROR "${GRAMMAR}: ${found} parsing conflicts, expected ${CONFLICTS} (see the .out report in ${OUTDIR})\n${report}")
endif()
if(NOT rc EQUAL 0 AND found EQUAL 0)
  message(FATAL_ERROR "lemon failed on ${GRAMMAR}:\n${report}")
endif()
get_filename_component(name ${GRAMMAR} NAME_WE)
file(RENAME ${OUTDIR}/${name}.c ${OUTDIR}/${name}.cpp)
