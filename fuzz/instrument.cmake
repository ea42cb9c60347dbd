# A fuzzing build is an address-sanitized build (ASan+UBSan) whose program core
# carries libFuzzer's coverage (fuzz/CMakeLists.txt adds it): the core is fuzzed
# exactly as it is built for the sanitized tests, and the fuzz targets link in
# the same tree. The tests and the simulator go without the coverage, which
# nothing reads there and which costs compile time. Only clang++ brings libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TALLYBRIDGE_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
endif()
if(TALLYBRIDGE_SANITIZE STREQUAL "")
  set(TALLYBRIDGE_SANITIZE address)
elseif(NOT TALLYBRIDGE_SANITIZE STREQUAL "address")
  message(FATAL_ERROR "TALLYBRIDGE_FUZZ builds with AddressSanitizer: leave TALLYBRIDGE_SANITIZE empty or address")
endif()
