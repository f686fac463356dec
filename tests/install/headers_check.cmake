# Checks the public headers as they are installed (cmake -DSOURCE=<tree> -P
# headers_check.cmake): they include one another by their own folder
# ("status.h", "spi/spi.h", "../status.h"), never through public/ or
# internal/, so they resolve under include/zarvo/ as in the tree; and the
# umbrella header zarvo.h includes every one of them.
file(GLOB headers RELATIVE ${SOURCE}/public ${SOURCE}/public/*.h ${SOURCE}/public/spi/*.h)
file(READ ${SOURCE}/public/zarvo.h umbrella)
set(failures)
foreach(h IN LISTS headers)
  file(STRINGS ${SOURCE}/public/${h} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "[\"<](public|internal)/")
      list(APPEND failures "${h}: ${line}")
    endif()
  endforeach()
  if(NOT h STREQUAL "zarvo.h" AND NOT umbrella MATCHES "#include \"${h}\"")
    list(APPEND failures "zarvo.h does not include ${h}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
