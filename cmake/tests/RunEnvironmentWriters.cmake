# Fails when the program's sources write the process environment anywhere but at the top of its
# start (OrvaneMain::prepareEnvironment): a write beside another thread's read can crash it, and
# threads run from the start on. Tests, test support, fuzz targets and benchmarks are not the program.
#   cmake -DSOURCE=<tree> -P RunEnvironmentWriters.cmake
set(allowed "app/shell/OrvaneMain.cpp")
file(GLOB_RECURSE sources RELATIVE ${SOURCE}
  ${SOURCE}/*.cpp ${SOURCE}/*.h ${SOURCE}/*.c ${SOURCE}/*.cc)
set(writers "")
foreach(source ${sources})
  if(source MATCHES "(^|/)(tests|build[^/]*|testsupport|fuzz|bench)/" OR source MATCHES "^\\.")
    continue()
  endif()
  file(STRINGS ${SOURCE}/${source} lines REGEX "(^|[^A-Za-z0-9_])(qputenv|qunsetenv|setenv|unsetenv|putenv|clearenv)[ \t]*\\(")
  if(lines AND NOT source STREQUAL allowed)
    foreach(line ${lines})
      string(STRIP "${line}" line)
      string(APPEND writers "\n  ${source}: ${line}")
    endforeach()
  endif()
endforeach()
if(writers)
  message(FATAL_ERROR "The environment is written outside ${allowed}:${writers}")
endif()
message(STATUS "The environment is written only in ${allowed}")
