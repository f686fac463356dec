# The generated-code tests once more in one process, with the implementation
# loaded from the plug-in zarvo.so instead of linked in.
if(TARGET generated_test)
  add_dependencies(generated_test zarvo_plugin)
  add_test(NAME generated.plugin COMMAND generated_test)
  set_tests_properties(generated.plugin PROPERTIES
    ENVIRONMENT "ZARVO_PLUGIN=$<TARGET_FILE:zarvo_plugin>;ZARVO_TESTDATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
