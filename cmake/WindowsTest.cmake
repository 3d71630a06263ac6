# A Windows test, declared in one call with everything ctest needs to run it:
#
#   tessarin_windows_test(NAME <name> TIER <tier> [SUITE] [VIRTUAL_WRITER] [WINE64]
#     RUN <program target or .exe> [arguments...] | COMMAND <host command> [arguments...]
#     [ENVIRONMENT var=value...] [LOCKS lock...] [COST seconds] [TIMEOUT seconds]
#     [PASS_REGULAR_EXPRESSION regex])
#
# TIER, its label: windows (Windows unit tests under Wine), e2e (the programs end
# to end), tool (the writer tool end to end), chaos (the chaos run), deliverable
# (checks of the 32-bit files we ship). SUITE adds the label "suite": one of the
# Windows suites, left out where an i686 tree runs only the deliverables' checks
# (tools/test.sh, ctest -LE '^suite$').
# RUN starts a Windows program under the tree's Wine (CMAKE_CROSSCOMPILING_EMULATOR),
# or under the 64-bit loader with WINE64 (the x86_64 test driver from an i686 tree);
# COMMAND is a host command, given as it is. VIRTUAL_WRITER runs either inside
# with_virtual_writer.sh, with the virtual writer on the prefix's COM1.
# LOCKS: what the test shares with others (RESOURCE_LOCK); they take turns.
# COST: about how long it takes, in seconds; ctest starts the longest first.
#
# Every Windows test takes a Wine lane of its own (RESOURCE_GROUPS wine:1; the
# lanes are made by tools/common.sh and entered by tools/wine-lane.sh), and
# tessarin_check_windows_tests() at the end of the top CMakeLists.txt fails the
# configuration on a test added any other way, which would get no lane.
set(TESSARIN_TEST_TIERS windows e2e tool chaos deliverable)

function(tessarin_windows_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "SUITE;VIRTUAL_WRITER;WINE64"
    "NAME;TIER;COST;TIMEOUT;PASS_REGULAR_EXPRESSION" "RUN;COMMAND;ENVIRONMENT;LOCKS")
  if(NOT arg_NAME OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessarin_windows_test: NAME missing or unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TIER IN_LIST TESSARIN_TEST_TIERS)
    message(FATAL_ERROR "tessarin_windows_test(${arg_NAME}): TIER is one of ${TESSARIN_TEST_TIERS}, not '${arg_TIER}'")
  endif()
  if((arg_RUN AND arg_COMMAND) OR NOT (arg_RUN OR arg_COMMAND))
    message(FATAL_ERROR "tessarin_windows_test(${arg_NAME}): exactly one of RUN and COMMAND")
  endif()

  if(arg_RUN)
    list(POP_FRONT arg_RUN program)
    if(TARGET ${program})
      set(program $<TARGET_FILE:${program}>)
    endif()
    if(arg_WINE64)
      find_program(WINE64_LOADER wine64 PATHS /usr/lib/wine REQUIRED)
      set(wine ${PROJECT_SOURCE_DIR}/tools/quiet-wine.sh ${WINE64_LOADER})
    else()
      set(wine ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    set(command ${wine} ${program} ${arg_RUN})
  else()
    set(command ${arg_COMMAND})
  endif()
  if(arg_VIRTUAL_WRITER)
    list(PREPEND command bash ${PROJECT_SOURCE_DIR}/open-writer/tests/e2e/with_virtual_writer.sh)
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${command})

  set(labels ${arg_TIER})
  if(arg_SUITE)
    list(APPEND labels suite)
  endif()
  set(arg_LABELS ${labels})
  set(arg_RESOURCE_GROUPS wine:1)
  set(arg_RESOURCE_LOCK ${arg_LOCKS})
  # One property at a time: a value that is a list (ENVIRONMENT, LABELS) stays one.
  foreach(property LABELS RESOURCE_GROUPS RESOURCE_LOCK ENVIRONMENT COST TIMEOUT PASS_REGULAR_EXPRESSION)
    if(arg_${property})
      set_tests_properties(${arg_NAME} PROPERTIES ${property} "${arg_${property}}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TESSARIN_WINDOWS_TESTS ${arg_NAME})
endfunction()

# Fails the configuration on a test of a Windows tree that was not declared by
# tessarin_windows_test(), so none runs without its Wine lane.
function(tessarin_check_windows_tests)
  get_property(declared GLOBAL PROPERTY TESSARIN_WINDOWS_TESTS)
  set(folders ${PROJECT_SOURCE_DIR})
  set(strays)
  while(folders)
    list(POP_FRONT folders folder)
    get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
    foreach(test IN LISTS tests)
      if(NOT test IN_LIST declared)
        list(APPEND strays ${test})
      endif()
    endforeach()
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
  endwhile()
  if(strays)
    message(FATAL_ERROR "Windows tests added without tessarin_windows_test() (cmake/WindowsTest.cmake), "
                        "so without a Wine lane: ${strays}")
  endif()
endfunction()
