# Compiles every target of a fuzzing build with libFuzzer's coverage and with
# AddressSanitizer and UndefinedBehaviorSanitizer, so the program's core is
# fuzzed exactly as it is built. Only clang++ brings libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TALLYBRIDGE_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
endif()
if(NOT TALLYBRIDGE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TALLYBRIDGE_FUZZ brings its own sanitizers: leave TALLYBRIDGE_SANITIZE empty")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
