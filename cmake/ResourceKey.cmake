# The resource key seals and unseals the shipped reference data. It is a build
# setting: a release build passes its own with -DVELK_RESOURCE_KEY=... or the
# environment variable VELK_RESOURCE_KEY. Without one, a random key is made
# once per build folder and kept there, so the resources this build seals
# always match the programs it builds. No key is ever written to the sources.
set(VELK_RESOURCE_KEY "" CACHE STRING "32 printable ASCII characters used as the AES-256 resource key")
mark_as_advanced(VELK_RESOURCE_KEY)

set(_velk_key "${VELK_RESOURCE_KEY}")
if(_velk_key STREQUAL "" AND DEFINED ENV{VELK_RESOURCE_KEY})
  set(_velk_key "$ENV{VELK_RESOURCE_KEY}")
endif()

set(_velk_key_file "${CMAKE_BINARY_DIR}/resource_key.txt")
if(_velk_key STREQUAL "")
  if(NOT EXISTS "${_velk_key_file}")
    execute_process(COMMAND od -An -tx1 -N16 /dev/urandom
      OUTPUT_VARIABLE _velk_random RESULT_VARIABLE _velk_rc)
    if(NOT _velk_rc EQUAL 0)
      message(FATAL_ERROR "Could not read /dev/urandom to make a resource key")
    endif()
    string(REGEX REPLACE "[ \n]" "" _velk_random "${_velk_random}")
    file(WRITE "${_velk_key_file}" "${_velk_random}")
    file(CHMOD "${_velk_key_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  file(READ "${_velk_key_file}" _velk_key)
endif()

string(LENGTH "${_velk_key}" _velk_key_len)
if(NOT _velk_key_len EQUAL 32 OR NOT _velk_key MATCHES "^[ -~]+$")
  message(FATAL_ERROR "VELK_RESOURCE_KEY must be exactly 32 printable ASCII characters (got ${_velk_key_len} characters)")
endif()

# The key reaches the programs through one generated source file in the build
# folder; escape it for a C string literal.
string(REPLACE "\\" "\\\\" _velk_key_c "${_velk_key}")
string(REPLACE "\"" "\\\"" _velk_key_c "${_velk_key_c}")
set(VELK_RESOURCE_KEY_C_LITERAL "${_velk_key_c}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/resource_key.cpp.in"
  "${CMAKE_BINARY_DIR}/generated/resource_key.cpp" @ONLY)
unset(_velk_key)
unset(_velk_key_c)
