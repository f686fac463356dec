# Loader cases, each in its own process (the registry is process-wide), and
# the test modules they load.
set(ZARVO_LOADER_DIR ${CMAKE_CURRENT_SOURCE_DIR}/loader)

add_executable(loader_case ${ZARVO_LOADER_DIR}/loader_case.cpp)
target_link_libraries(loader_case PRIVATE zarvo_impl)

# A module with a matching build record that registers nothing.
add_library(loader_empty_module MODULE ${ZARVO_LOADER_DIR}/empty_module.cpp)
target_link_libraries(loader_empty_module PRIVATE zarvo)
# Modules that register an implementation, with altered build records or version.
foreach(kind foreign untrimmed v201)
  add_library(loader_${kind}_module MODULE ${ZARVO_LOADER_DIR}/registering_module.cpp)
  target_link_libraries(loader_${kind}_module PRIVATE zarvo)
endforeach()
target_compile_definitions(loader_foreign_module PRIVATE [[ZARVO_RECORD_TOOLCHAIN="gcc 0.0.1"]])
target_compile_definitions(loader_untrimmed_module PRIVATE [[ZARVO_RECORD_TRIM="false"]])
target_compile_definitions(loader_v201_module PRIVATE [[ZARVO_TEST_VERSION="2.0.1"]])
set_target_properties(loader_empty_module loader_foreign_module loader_untrimmed_module loader_v201_module
  PROPERTIES PREFIX "")

# A copy of the case runner with zarvo.so beside it.
set(ZARVO_BESIDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/loader-beside)
add_custom_target(loader_beside ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARVO_BESIDE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:loader_case> $<TARGET_FILE:zarvo_plugin>
          ${ZARVO_BESIDE_DIR}/
  VERBATIM)
add_dependencies(loader_beside loader_case zarvo_plugin loader_empty_module loader_foreign_module
  loader_untrimmed_module loader_v201_module)

set(plugin $<TARGET_FILE:zarvo_plugin>)
set(beside ${ZARVO_BESIDE_DIR}/loader_case)
add_test(NAME loader.env-plugin COMMAND loader_case env-plugin ${plugin})
add_test(NAME loader.beside COMMAND ${beside} beside)
add_test(NAME loader.env-missing COMMAND ${beside} env-missing)
add_test(NAME loader.none COMMAND loader_case none)
add_test(NAME loader.registers-nothing COMMAND loader_case registers-nothing $<TARGET_FILE:loader_empty_module>)
add_test(NAME loader.foreign-toolchain COMMAND loader_case foreign-toolchain $<TARGET_FILE:loader_foreign_module>)
add_test(NAME loader.untrimmed COMMAND loader_case untrimmed $<TARGET_FILE:loader_untrimmed_module>)
add_test(NAME loader.version-loaded COMMAND loader_case version-loaded $<TARGET_FILE:loader_v201_module>)
add_test(NAME loader.version-linked COMMAND loader_case version-linked ${plugin})
add_test(NAME loader.linked-in COMMAND loader_case linked-in)
add_test(NAME loader.explicit COMMAND loader_case explicit ${plugin})
add_test(NAME loader.explicit-relative COMMAND loader_case explicit-relative ${plugin})
add_test(NAME loader.not-elf COMMAND loader_case not-elf ${ZARVO_LOADER_DIR}/loader_case.cpp)
add_test(NAME loader.concurrent COMMAND loader_case concurrent ${plugin})
# A loader that blocks on the FIFO fails by the timeout instead of hanging the suite.
add_test(NAME loader.not-regular COMMAND loader_case not-regular ${plugin})
set_tests_properties(loader.not-regular PROPERTIES TIMEOUT 20)

# The in-process loader tests read the real plug-in's file and the test modules' files.
if(TARGET loader_test)
  add_dependencies(loader_test zarvo_plugin loader_empty_module loader_foreign_module loader_untrimmed_module)
  target_compile_definitions(loader_test PRIVATE
    ZARVO_PLUGIN_FILE="$<TARGET_FILE:zarvo_plugin>"
    ZARVO_EMPTY_FILE="$<TARGET_FILE:loader_empty_module>"
    ZARVO_FOREIGN_FILE="$<TARGET_FILE:loader_foreign_module>"
    ZARVO_UNTRIMMED_FILE="$<TARGET_FILE:loader_untrimmed_module>")
endif()
