# The resource key seals and unseals the shipped reference data. It is a build
# setting: a release build passes its own with -DVELK_RESOURCE_KEY=... or the
# environment variable VELK_RESOURCE_KEY. Without one, a random key is made
# once per build folder. Either way the key in use is kept in the build folder
# (resource_key.txt, readable by the owner only), so a later re-configure
# without the setting, such as the one a build runs by itself, keeps the key
# instead of switching silently to another. No key is ever written to the
# sources.
set(VELK_RESOURCE_KEY "" CACHE STRING "32 printable ASCII characters used as the AES-256 resource key")
mark_as_advanced(VELK_RESOURCE_KEY)

set(_velk_key_file "${CMAKE_BINARY_DIR}/resource_key.txt")
if(NOT VELK_RESOURCE_KEY STREQUAL "")
  set(_velk_key "${VELK_RESOURCE_KEY}")
  set(_velk_key_origin "VELK_RESOURCE_KEY")
elseif(NOT "$ENV{VELK_RESOURCE_KEY}" STREQUAL "")
  set(_velk_key "$ENV{VELK_RESOURCE_KEY}")
  set(_velk_key_origin "the environment variable VELK_RESOURCE_KEY")
elseif(EXISTS "${_velk_key_file}")
  file(READ "${_velk_key_file}" _velk_key)
  set(_velk_key_origin "${_velk_key_file}")
else()
  # 24 random bytes in base64: 32 printable characters, 192 bits of entropy.
  execute_process(COMMAND head -c 24 /dev/urandom COMMAND base64 -w 0
    OUTPUT_VARIABLE _velk_key RESULT_VARIABLE _velk_rc)
  if(NOT _velk_rc EQUAL 0)
    message(FATAL_ERROR "Could not read /dev/urandom to make a resource key")
  endif()
  set(_velk_key_origin "the generated key")
endif()

string(LENGTH "${_velk_key}" _velk_key_len)
if(NOT _velk_key_len EQUAL 32 OR NOT _velk_key MATCHES "^[ -~]+$")
  message(FATAL_ERROR "The resource key from ${_velk_key_origin} must be exactly 32 printable "
    "ASCII characters (bytes 0x20 to 0x7E); it has ${_velk_key_len} bytes.")
endif()

set(_velk_kept_key "")
if(EXISTS "${_velk_key_file}")
  file(READ "${_velk_key_file}" _velk_kept_key)
endif()
if(NOT _velk_kept_key STREQUAL _velk_key)
  file(WRITE "${_velk_key_file}" "${_velk_key}")
  file(CHMOD "${_velk_key_file}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()

# The key reaches the programs through one generated source file in the build
# folder; escape it for a C string literal.
string(REPLACE "\\" "\\\\" _velk_key_c "${_velk_key}")
string(REPLACE "\"" "\\\"" _velk_key_c "${_velk_key_c}")
set(VELK_RESOURCE_KEY_C_LITERAL "${_velk_key_c}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/resource_key.cpp.in"
  "${CMAKE_BINARY_DIR}/generated/resource_key.cpp" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
unset(_velk_key)
unset(_velk_key_c)
unset(_velk_kept_key)
unset(VELK_RESOURCE_KEY_C_LITERAL)
