# Builds the whole-link project in a fresh BINARY folder, then again from sources that name a
# function nothing defines: both links fail, and the library and the program of the first build
# stay in place as they were, for a program that runs or starts meanwhile.
file(REMOVE_RECURSE ${BINARY})
set(sources ${BINARY}/sources)
file(WRITE ${sources}/part.cpp "int part() { return 0; }\n")
file(WRITE ${sources}/main.cpp "int part();\nint main() { return part(); }\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${COMPILER} -DSOURCES_DIR=${sources}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}/build RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "build failed:\n${out}${err}")
endif()
set(outputs ${BINARY}/build/libPart.so ${BINARY}/build/whole)
foreach(output ${outputs})
  file(TIMESTAMP ${output} built_${output} "%s" UTC)
endforeach()

# A second later, so that a rewritten file would show in its time.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
file(WRITE ${sources}/part.cpp "int missing();\nint part() { return missing(); }\n")
file(WRITE ${sources}/main.cpp "int part();\nint missing();\nint main() { return part() + missing(); }\n")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}/build -- -k 0 RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the build from sources that cannot link passed:\n${out}${err}")
endif()
foreach(output ${outputs})
  if(NOT EXISTS ${output})
    message(FATAL_ERROR "the failed link left no ${output}:\n${out}${err}")
  endif()
  file(TIMESTAMP ${output} now "%s" UTC)
  if(NOT now STREQUAL built_${output})
    message(FATAL_ERROR "the failed link rewrote ${output}:\n${out}${err}")
  endif()
endforeach()
