# Configures the layering project for CASE in a fresh BINARY folder; passes when the output
# matches VERDICT, and for the refused cases only when the configure step failed.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR} -DCASE=${CASE}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
string(REGEX REPLACE "[ \t\r\n]+" " " verdict "${VERDICT}")
if(NOT text MATCHES "${verdict}")
  message(FATAL_ERROR "case ${CASE}: no \"${VERDICT}\" in:\n${out}${err}")
endif()
if(CASE STREQUAL "down")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "case ${CASE}: configure failed:\n${out}${err}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "case ${CASE}: configure passed")
endif()
