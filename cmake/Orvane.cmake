include(GenerateExportHeader)

# A library linked only for what it registers as it loads (libSchemata's message types, a Qt
# resource library's files) is needed all the same. GCC links with --as-needed by default, but
# not when sanitizing, and clang does not: without this a release build would leave such a
# library out of every program or library that names none of its symbols.
add_link_options(LINKER:--no-as-needed)

# The linker removes its output and writes the new one in its place, so a program started
# meanwhile loads a cut library ("file too short"), and a failed link leaves none at all. Each
# link writes a file of its own beside it and renames it over the old one once it is whole.
function(orvane_link_whole)
  foreach(lang C CXX)
    foreach(kind CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE LINK_EXECUTABLE)
      set(rule "${CMAKE_${lang}_${kind}}")
      if(rule MATCHES "-o <TARGET> " AND NOT rule MATCHES "<TARGET>~")
        string(REPLACE "-o <TARGET> " "-o <TARGET>~ " rule "${rule}")
        list(APPEND rule "mv -f <TARGET>~ <TARGET>")
        set(CMAKE_${lang}_${kind} "${rule}" PARENT_SCOPE)
      endif()
    endforeach()
  endforeach()
endfunction()
orvane_link_whole()

# With Ninja, moc's step reruns only when a file it read or one of the folder's list files
# changes, so a source that a glob adds later (a new file, a rebase) would never be scanned
# and its meta-object code would be missing at link time. Writing the source list into a
# list file that the folder includes makes such a change rerun the step.
function(orvane_autogen_depends target)
  get_target_property(sources ${target} SOURCES)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake)
  string(REPLACE ";" "\n# " text "# ${sources}")
  file(CONFIGURE OUTPUT ${listing} CONTENT "${text}\n")
  include(${listing})
endfunction()

# orvane_library(<Name> SOURCES ... [FOLDERS ...] [PUBLIC ...] [PRIVATE ...] [WITH_OBJECTS])
# Builds lib<Name>.so with hidden symbols and the export macro <NAME>_EXPORT from
# "<name>_export.h". The folder, its build folder and each of FOLDERS (subfolders holding
# part of the sources) are public include paths, so every header is found by its bare name.
# Sources are listed by name, never globbed.
# WITH_OBJECTS also makes the object library <Name>Objects, which tests link instead of the
# shared library when they replace a platform library (hidapi) with a fake.
function(orvane_library name)
  cmake_parse_arguments(ARG "WITH_OBJECTS" "" "SOURCES;FOLDERS;PUBLIC;PRIVATE" ${ARGN})
  string(TOUPPER ${name} upper)
  string(TOLOWER ${name} lower)
  set(objects)
  set(include_dirs ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  foreach(folder ${ARG_FOLDERS})
    list(APPEND include_dirs ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  if(ARG_WITH_OBJECTS)
    set(objects ${name}Objects)
    add_library(${objects} OBJECT ${ARG_SOURCES})
    set_target_properties(${objects} PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      AUTOMOC ON)
    target_compile_definitions(${objects} PRIVATE ${name}_EXPORTS)
    target_include_directories(${objects} PUBLIC ${include_dirs})
    target_link_libraries(${objects} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    orvane_autogen_depends(${objects})
    add_library(${name} SHARED $<TARGET_OBJECTS:${objects}>)
  else()
    add_library(${name} SHARED ${ARG_SOURCES})
  endif()
  generate_export_header(${name} BASE_NAME ${upper}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${include_dirs})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  if(NOT ARG_WITH_OBJECTS)
    orvane_autogen_depends(${name})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_LIBRARIES ${name} ${objects})
endfunction()

# The targets that `target` links, followed through each one's interface.
function(orvane_link_closure target out)
  set(seen)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# A library reaches another one's headers only by linking it, and links only libraries below
# it: every folder of the project on its include path, its own or one that a linked target
# brings, is its own, or a folder of a library it links. A folder of a library that links it
# in turn is an upward include; any other a sideways one. Checked once every folder has been
# read.
function(orvane_check_layering)
  get_property(targets GLOBAL PROPERTY ORVANE_LIBRARIES)
  foreach(target ${targets})
    orvane_link_closure(${target} closure_${target})
  endforeach()
  foreach(target ${targets})
    get_target_property(home ${target} SOURCE_DIR)
    get_target_property(dirs ${target} INCLUDE_DIRECTORIES)
    if(NOT dirs)
      set(dirs)
    endif()
    foreach(linked ${closure_${target}})
      get_target_property(more ${linked} INTERFACE_INCLUDE_DIRECTORIES)
      if(more)
        list(APPEND dirs ${more})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    foreach(dir ${dirs})
      if(dir MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(IS_PREFIX home "${dir}" NORMALIZE inside_home)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" NORMALIZE inside_project)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${dir}" NORMALIZE generated)
      if(inside_home OR NOT inside_project)
        continue()
      endif()
      # The libraries whose source or build folder holds it.
      set(owners)
      foreach(other ${targets})
        get_target_property(other_home ${other} SOURCE_DIR)
        get_target_property(other_build ${other} BINARY_DIR)
        cmake_path(IS_PREFIX other_home "${dir}" NORMALIZE in_source)
        cmake_path(IS_PREFIX other_build "${dir}" NORMALIZE in_build)
        if(in_source OR (generated AND in_build AND NOT other_build STREQUAL PROJECT_BINARY_DIR))
          list(APPEND owners ${other})
        endif()
      endforeach()
      if(generated AND NOT owners)
        continue()
      endif()
      set(linked_owner FALSE)
      set(upper)
      foreach(owner ${owners})
        if(owner STREQUAL target OR owner IN_LIST closure_${target})
          set(linked_owner TRUE)
        elseif(target IN_LIST closure_${owner})
          list(APPEND upper ${owner})
        endif()
      endforeach()
      if(linked_owner)
        continue()
      endif()
      if(upper)
        list(JOIN upper ", " upper)
        message(FATAL_ERROR "${target} (${home}) has the folder ${dir} of ${upper}, a library above it, on its include path: an upward include; move what both need below both")
      endif()
      message(FATAL_ERROR "${target} (${home}) has the source folder ${dir} of another library on its include path; link that library instead")
    endforeach()
  endforeach()
endfunction()

# orvane_qml_resources(<out> <qrc>)
# The steps of Qt5QuickCompiler's qtquick_compiler_add_resources for one resource file: each
# .qml and .js file of <qrc> compiled to byte code, the loader that finds them, and what the
# filter leaves of <qrc> through rcc; the generated sources are left in <out>. The macro
# rewrites the filtered resource file at every configure, so an unchanged tree rebuilt and
# relinked the library that holds it: here it is written only when its content changes.
function(orvane_qml_resources out qrc)
  get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
  get_filename_component(qt_bin ${qmake} DIRECTORY)
  find_program(ORVANE_QMLCACHEGEN qmlcachegen HINTS ${qt_bin} NO_DEFAULT_PATH REQUIRED)
  get_target_property(rcc Qt5::rcc IMPORTED_LOCATION)
  get_filename_component(input ${qrc} ABSOLUTE)
  get_filename_component(base ${qrc} NAME_WE)
  set(filtered ${CMAKE_CURRENT_BINARY_DIR}/${base}_qmlcache.qrc)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})

  execute_process(COMMAND ${ORVANE_QMLCACHEGEN} --filter-resource-file ${input} -o ${filtered}.part
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "qmlcachegen could not filter ${input}")
  endif()
  file(COPY_FILE ${filtered}.part ${filtered} ONLY_IF_DIFFERENT)
  file(REMOVE ${filtered}.part)

  execute_process(COMMAND ${rcc} -list ${input} OUTPUT_VARIABLE listed RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "rcc could not list ${input}")
  endif()
  string(REGEX REPLACE "[\r\n]+" ";" listed "${listed}")
  set(generated)
  foreach(file ${listed})
    if(NOT file MATCHES "\\.(qml|js|mjs)$")
      continue()
    endif()
    # One source per file, named after its path below this folder.
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${file})
    string(REGEX REPLACE "\\.(qml|js|mjs)$" "_\\1" name ${name})
    string(REPLACE "/" "_" name ${name})
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
    add_custom_command(OUTPUT ${unit}
      COMMAND ${ORVANE_QMLCACHEGEN} --resource=${input} ${file} -o ${unit}
      DEPENDS ${file} ${input}
      VERBATIM)
    list(APPEND generated ${unit})
  endforeach()
  if(generated)
    set(loader ${CMAKE_CURRENT_BINARY_DIR}/qmlcache_loader.cpp)
    add_custom_command(OUTPUT ${loader}
      COMMAND ${ORVANE_QMLCACHEGEN} --resource-file-mapping=${qrc}=${filtered} ${input} -o ${loader}
      DEPENDS ${input}
      VERBATIM)
    list(APPEND generated ${loader})
  endif()

  qt5_add_resources(rest ${filtered})
  set(${out} ${rest} ${generated} PARENT_SCOPE)
endfunction()

# orvane_paths(<target> <NAME> <value> [<NAME> <value> ...])
# Gives the target's sources the string macro NAME "value" (generator expressions allowed)
# through the header "BuildPaths.h" rather than the compile line. A folder of this build differs
# from clone to clone: on the compile line it makes every object of the target miss the
# compiler cache of a clone in another folder, in a header only the sources that include it.
function(orvane_paths target)
  get_target_property(entries ${target} ORVANE_PATHS)
  if(NOT entries)
    set(entries)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
    target_include_directories(${target} PRIVATE ${folder})
    # A deferred call reads its variables when it runs: pass the values themselves.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orvane_write_paths [[${target}]] [[${folder}]])")
  endif()
  list(APPEND entries ${ARGN})
  set_target_properties(${target} PROPERTIES ORVANE_PATHS "${entries}")
endfunction()

# Writes a target's "BuildPaths.h" once its folder has given every path.
function(orvane_write_paths target folder)
  get_target_property(entries ${target} ORVANE_PATHS)
  set(text "// Generated by orvane_paths() in cmake/Orvane.cmake.\n#pragma once\n")
  while(entries)
    list(POP_FRONT entries name value)
    string(APPEND text "#define ${name} \"${value}\"\n")
  endwhile()
  file(GENERATE OUTPUT ${folder}/BuildPaths.h CONTENT "${text}")
endfunction()

# The leak checks' suppressions. ORVANE_LSAN_SUPPRESSIONS is the suite's file, for the runs
# that record an allocation's innermost frames only (the default fast unwinder stops at Qt's
# first frame, Qt being built without frame pointers). ORVANE_LSAN_WHOLE_STACKS is the same
# less the entry that names the whole offscreen plugin, for runs with fast_unwind_on_malloc=0:
# there every event the plugin delivers puts its frame under our handlers, so the entry would
# hide a leak of ours in any of them, while the plugin's own blocks carry the platform's set-up
# (QGuiApplicationPrivate::createPlatformIntegration), which the file names too.
set(ORVANE_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../.ci/lsan.supp)
set(ORVANE_LSAN_WHOLE_STACKS ${PROJECT_BINARY_DIR}/lsan-whole-stacks.supp)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVANE_LSAN_SUPPRESSIONS})
file(READ ${ORVANE_LSAN_SUPPRESSIONS} orvane_lsan_text)
string(REPLACE "\nleak:libqoffscreen.so\n" "\n" orvane_lsan_whole_text "${orvane_lsan_text}")
if(orvane_lsan_whole_text STREQUAL orvane_lsan_text)
  message(FATAL_ERROR "${ORVANE_LSAN_SUPPRESSIONS} has no line leak:libqoffscreen.so to leave out")
endif()
file(CONFIGURE OUTPUT ${ORVANE_LSAN_WHOLE_STACKS} CONTENT "${orvane_lsan_whole_text}" @ONLY)

# orvane_test_folders(<test> ...)
# Each test runs in an empty folder of its own, test-runs/<test> in the build folder: a file a
# test leaves where it runs shows there (scripts/test looks), rather than among the build's
# files or, run by hand from the top of the tree, in the tree.
function(orvane_test_folders)
  foreach(test ${ARGN})
    set(folder ${CMAKE_BINARY_DIR}/test-runs/${test})
    file(MAKE_DIRECTORY ${folder})
    set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${folder})
  endforeach()
endfunction()

# orvane_test(<name> SOURCES ... [LINKS ...] [QT_MAIN | WIDGETS_MAIN] [TIMEOUT s] [RUNNER cmd ...]
#             [COST c] [SHARDS n])
# One GoogleTest executable run by ctest. QT_MAIN links a main() that creates a
# QGuiApplication first, for tests that need an event loop or signal spies; WIDGETS_MAIN one
# that creates a QApplication, for tests of windows, web pages, menus and message boxes.
# RUNNER is a command that ctest runs the executable under (such as a virtual X server).
# COST (about the seconds a run takes) lets ctest start the long programs first. SHARDS splits
# a long program into n ctests <name>.shard1 ... (GoogleTest's own sharding), so a parallel
# ctest spreads it over the cores; each shard gets the COST divided by n. The ctest names are
# left in <name>_TESTS.
function(orvane_test name)
  cmake_parse_arguments(ARG "QT_MAIN;WIDGETS_MAIN" "TIMEOUT;COST;SHARDS" "SOURCES;LINKS;RUNNER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  orvane_autogen_depends(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} TestSupport GTest::gtest GTest::gmock)
  if(ARG_WIDGETS_MAIN)
    target_link_libraries(${name} PRIVATE TestSupportWidgetsMain)
  elseif(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE TestSupportQtMain)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  orvane_paths(${name} TEST_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/data TEST_BIN_DIR ${ORVANE_OUTPUT_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1200)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${ORVANE_LSAN_SUPPRESSIONS};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(command ${name})
  if(ARG_RUNNER)
    set(command ${ARG_RUNNER} $<TARGET_FILE:${name}>)
  endif()
  set(tests)
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(test ${name}.shard${number})
      add_test(NAME ${test} COMMAND ${command})
      set_tests_properties(${test} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND tests ${test})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
    set(tests ${name})
  endif()
  if(ARG_COST)
    set(cost ${ARG_COST})
    if(ARG_SHARDS)
      math(EXPR cost "${ARG_COST} / ${ARG_SHARDS}")
    endif()
    set_tests_properties(${tests} PROPERTIES COST ${cost})
  endif()
  orvane_test_folders(${tests})
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()
