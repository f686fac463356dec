# The end-to-end tests once more in one process, with the implementation
# loaded from the plug-in zarvo.so instead of linked in.
if(TARGET endtoend_test)
  add_dependencies(endtoend_test zarvo_plugin)
  add_test(NAME endtoend.plugin COMMAND endtoend_test)
  set_tests_properties(endtoend.plugin PROPERTIES
    ENVIRONMENT "ZARVO_PLUGIN=$<TARGET_FILE:zarvo_plugin>;ZARVO_TESTDATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
