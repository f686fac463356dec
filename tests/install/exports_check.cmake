# Checks what libzarvo and the plug-in export (cmake -DNM=... -DLIBRARY=...
# -DPLUGIN=... -P exports_check.cmake): libzarvo only symbols of the zarvo
# namespace (the public package and the service interface), none of
# zarvo::rt or zarvo::model and no standard-library instantiation; the
# plug-in nothing at all.
function(defined_symbols file out)
  execute_process(COMMAND ${NM} -D --defined-only -C ${file}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    # "address type name"; the name may hold blanks.
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(failures)
defined_symbols(${LIBRARY} lib)
set(public "^((typeinfo|typeinfo name|vtable|VTT|guard variable) for |(non-)?virtual thunk to )?zarvo::")
set(count 0)
foreach(name IN LISTS lib)
  math(EXPR count "${count} + 1")
  if(NOT name MATCHES "${public}")
    list(APPEND failures "libzarvo exports ${name}")
  elseif(name MATCHES "zarvo::(rt|model)::")
    list(APPEND failures "libzarvo exports ${name}")
  endif()
endforeach()
# The public API itself is there.
foreach(want "zarvo::OpenProject(" "zarvo::spi::Register(" "typeinfo for zarvo::Converter")
  string(FIND "${lib}" "${want}" at)
  if(at EQUAL -1)
    list(APPEND failures "libzarvo does not export ${want}")
  endif()
endforeach()

defined_symbols(${PLUGIN} plugin)
foreach(name IN LISTS plugin)
  list(APPEND failures "the plug-in exports ${name}")
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "libzarvo exports ${count} symbols of the zarvo namespace; the plug-in exports none")
