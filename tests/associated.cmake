# The associated-type tests once more in one process, with the implementation
# loaded from the plug-in zarvo.so instead of linked in.
if(TARGET associated_test)
  add_dependencies(associated_test zarvo_plugin)
  add_test(NAME associated.plugin COMMAND associated_test)
  set_tests_properties(associated.plugin PROPERTIES
    ENVIRONMENT "ZARVO_PLUGIN=$<TARGET_FILE:zarvo_plugin>;ZARVO_TESTDATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
