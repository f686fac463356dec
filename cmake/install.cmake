# Installation: the public headers under include/zarvo/, libzarvo.so, the
# implementation's static archive, the plug-in under lib/zarvo/, the build
# record's source, the CMake package (find_package(zarvo)) and the pkg-config
# files zarvo.pc and zarvo-implementation.pc.
set(ZARVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarvo)

install(DIRECTORY public/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarvo
  FILES_MATCHING PATTERN "*.h")
install(FILES public/buildrecord.cpp DESTINATION ${ZARVO_RECORD_DIR})
install(TARGETS zarvo zarvo_impl EXPORT zarvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS zarvo_plugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zarvo)

install(EXPORT zarvoTargets NAMESPACE zarvo:: DESTINATION ${ZARVO_CMAKE_DIR})
configure_package_config_file(cmake/zarvoConfig.cmake.in ${CMAKE_BINARY_DIR}/zarvoConfig.cmake
  INSTALL_DESTINATION ${ZARVO_CMAKE_DIR} PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zarvoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zarvoConfig.cmake ${CMAKE_BINARY_DIR}/zarvoConfigVersion.cmake
  DESTINATION ${ZARVO_CMAKE_DIR})

# The pkg-config modules the implementation needs, from zarvo_pkg_dependency.
set(ZARVO_PC_REQUIRES)
set(i 1)
list(LENGTH ZARVO_PKG_DEPENDENCIES n)
while(i LESS n)
  list(GET ZARVO_PKG_DEPENDENCIES ${i} module)
  list(APPEND ZARVO_PC_REQUIRES ${module})
  math(EXPR i "${i} + 2")
endwhile()
list(JOIN ZARVO_PC_REQUIRES " " ZARVO_PC_REQUIRES)
# The pkg-config files name their prefix relative to their own folder, so that
# an installed tree can be moved (and installed with --prefix).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZARVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH rel /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" rel "${rel}")
  set(ZARVO_PC_PREFIX "\${pcfiledir}/${rel}")
endif()
configure_file(cmake/zarvo.pc.in ${CMAKE_BINARY_DIR}/zarvo.pc @ONLY)
configure_file(cmake/zarvo-implementation.pc.in ${CMAKE_BINARY_DIR}/zarvo-implementation.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zarvo.pc ${CMAKE_BINARY_DIR}/zarvo-implementation.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
