# Builds the load-time project in a fresh BINARY folder with the given compiler and no flags of
# the build under test (so with the compiler's own link defaults), then runs its program, which
# fails when the library it links only for its registration was left out.
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${COMPILER}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "build failed:\n${out}${err}")
endif()
execute_process(COMMAND ${BINARY}/registered RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  execute_process(COMMAND readelf -d ${BINARY}/registered OUTPUT_VARIABLE dynamic)
  string(REGEX MATCHALL "\\[lib[^]]*\\]" needed "${dynamic}")
  list(JOIN needed " " needed)
  message(FATAL_ERROR "the library linked for its registration alone was not loaded; the program needs ${needed}")
endif()
