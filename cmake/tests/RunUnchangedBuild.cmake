# Configures the build folder BINARY of SOURCE again, as scripts/run and scripts/visit do before
# every build, and asks Ninja what the build would then do: on a tree that nothing changed, the
# configure step rewrites no generated file, so nothing. A folder that was not up to date before
# (a source edited since its last build) says nothing about that and is skipped.
#
# A dry run stops at the check of the globbed folders, which it must take as changed; so the
# folders are checked for real (as every build starts), and the dry run reads a copy of the
# manifest under another name, which has no rule to remake itself.
function(pending_work out)
  execute_process(COMMAND ${NINJA} -C ${BINARY} build.ninja
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the check of the manifest failed in ${BINARY}:\n${stdout}${stderr}")
  endif()
  file(COPY_FILE ${BINARY}/build.ninja ${WORK}/manifest.ninja)
  execute_process(COMMAND ${NINJA} -C ${BINARY} -f ${WORK}/manifest.ninja -n -d explain
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ninja -n failed in ${BINARY}:\n${stdout}${stderr}")
  endif()
  if(stdout MATCHES "ninja: no work to do")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${stderr}${stdout}" PARENT_SCOPE)
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
pending_work(before)
if(before)
  message("${BINARY} is not built up to date; build it, then run this test again")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}${err}")
endif()
pending_work(after)
if(after)
  message("${after}")
  message(FATAL_ERROR "configuring the unchanged tree again left the build the work above")
endif()
