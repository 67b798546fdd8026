# VELK_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer on every
# target. VELK_FUZZ implies them and adds libFuzzer's coverage instrumentation
# (clang only), so one such build serves both the sanitizer test run and the
# fuzz harnesses under fuzz/. VELK_TSAN builds every target with
# ThreadSanitizer instead, for the tests of the parallel paths.
if(VELK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VELK_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()
if(VELK_SANITIZE OR VELK_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELK_FUZZ)
  # The standard library's bounds checks turn a quiet out-of-range index
  # within a container's capacity into a finding too.
  add_compile_options(-fsanitize=fuzzer-no-link -D_GLIBCXX_ASSERTIONS)
endif()
if(VELK_TSAN)
  if(VELK_SANITIZE OR VELK_FUZZ)
    message(FATAL_ERROR "VELK_TSAN cannot be combined with VELK_SANITIZE or VELK_FUZZ")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELK_TSAN needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
