# The library as it is installed: what libzarvo and the plug-in export, and
# the public headers' include forms and umbrella header.
add_test(NAME install.exports
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:zarvo> -DPLUGIN=$<TARGET_FILE:zarvo_plugin>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/install/exports_check.cmake)
add_test(NAME install.headers
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/install/headers_check.cmake)

# The meta-model's payload and fingerprint, for the consumer test
# (tests/install/consumer_test.sh), which opens it from outside the tree.
add_executable(metapayload ${CMAKE_CURRENT_SOURCE_DIR}/install/metapayload.cpp)
target_link_libraries(metapayload PRIVATE zarvo_impl)
