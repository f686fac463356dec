# libFuzzer targets: every tests/fuzz/NAME_fuzz.cpp becomes the executable
# NAME_fuzz, built only when ZARVO_FUZZ is ON (clang, with the sources compiled
# under -fsanitize=fuzzer-no-link). Each is registered as a ctest with the
# label "fuzz" that runs it for a bounded time from the seeds in
# tests/fuzz/corpus/NAME (when present); new inputs go to the build tree.
# The target "fuzzers" builds them all.
if(ZARVO_FUZZ)
  set(ZARVO_FUZZ_SECONDS 20 CACHE STRING "How long each fuzzer runs under ctest")
  add_custom_target(fuzzers)
  file(GLOB ZARVO_FUZZERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src ${ZARVO_FUZZERS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE zarvo_test_support)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_compile_definitions(${name} PRIVATE ZARVO_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    add_dependencies(fuzzers ${name})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    set(seeds)
    string(REGEX REPLACE "_fuzz$" "" stem ${name})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${stem})
      set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${stem})
    endif()
    add_test(NAME ${name}
      COMMAND ${name} -max_total_time=${ZARVO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 ${corpus} ${seeds})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endforeach()
endif()
