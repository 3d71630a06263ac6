# A libFuzzer target (clang only) and its short bounded run as a test:
#   tessarin_fuzz_target(NAME SOURCES file... INCLUDES dir...)
# The sources under test are compiled in so that they carry the sanitizers and the
# fuzzer's coverage. libFuzzer adds new inputs to its first directory, which is in
# the build tree: the seeds in corpus/NAME beside the CMakeLists stay untouched.
function(tessarin_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;INCLUDES")
  set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -g -O1)
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  target_compile_options(${name} PRIVATE ${flags})
  target_link_options(${name} PRIVATE ${flags})

  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=20 -rss_limit_mb=2048 -print_final_stats=1
                   ${scratch} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
