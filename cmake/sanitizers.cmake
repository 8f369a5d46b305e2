# The sanitizers of the checked builds, set in this one place for every target the project
# builds. METRICSTYPES_SANITIZE selects them:
#   address  AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow included)
#   thread   ThreadSanitizer
# Any report aborts the run. The libFuzzer harnesses always run under `address`, with the
# libFuzzer flags set at the end of this file.
set(METRICSTYPES_SANITIZE "" CACHE STRING "Sanitizers for every target: address, thread or empty")
set_property(CACHE METRICSTYPES_SANITIZE PROPERTY STRINGS "" address thread)

set(metricstypes_sanitize "${METRICSTYPES_SANITIZE}")
if(METRICSTYPES_BUILD_FUZZERS AND metricstypes_sanitize STREQUAL "")
  set(metricstypes_sanitize address)
endif()

if(metricstypes_sanitize STREQUAL "address")
  set(metricstypes_sanitize_flags
    "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer")
elseif(metricstypes_sanitize STREQUAL "thread")
  set(metricstypes_sanitize_flags "-fsanitize=thread -fno-omit-frame-pointer")
elseif(NOT metricstypes_sanitize STREQUAL "")
  message(FATAL_ERROR "METRICSTYPES_SANITIZE is address, thread or empty, not '${METRICSTYPES_SANITIZE}'")
endif()
if(METRICSTYPES_BUILD_FUZZERS AND NOT metricstypes_sanitize STREQUAL "address")
  message(FATAL_ERROR "the libFuzzer harnesses run under METRICSTYPES_SANITIZE=address only")
endif()

# The flags go into the variables CMake hands every compile and link of this directory and
# below, consumer programs that the tests build against the library included.
if(DEFINED metricstypes_sanitize_flags)
  foreach(flags CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS
          CMAKE_MODULE_LINKER_FLAGS)
    string(APPEND ${flags} " ${metricstypes_sanitize_flags}")
  endforeach()
endif()

# libFuzzer (METRICSTYPES_BUILD_FUZZERS, clang only), which fuzz/CMakeLists.txt applies: the
# libraries are built with the coverage instrumentation the fuzzer follows, each harness also
# links the fuzzer's runtime and main.
if(METRICSTYPES_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "METRICSTYPES_BUILD_FUZZERS needs clang and its libFuzzer runtime")
  endif()
  set(metricstypes_fuzz_coverage_flags -fsanitize=fuzzer-no-link)
  set(metricstypes_fuzzer_flags -fsanitize=fuzzer)
endif()
