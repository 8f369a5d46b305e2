# Compiles SOURCE as a client's code, with -DREJECTED=<REJECTED>, the library's include
# directories INCLUDES and definitions DEFINITIONS. With EXPECT, the compilation must fail with
# one error, on the line that holds EXPECT; without, it must succeed.
# Usage: cmake -DCOMPILER=<c++> -DSOURCE=<file> -DREJECTED=<n> -DINCLUDES=<dirs>
#              -DDEFINITIONS=<definitions> [-DEXPECT=<text>] -P check_compile.cmake
cmake_minimum_required(VERSION 3.25)

set(args -std=c++20 -fsyntax-only -DREJECTED=${REJECTED})
foreach(dir IN LISTS INCLUDES)
  if(dir)
    list(APPEND args -I${dir})
  endif()
endforeach()
foreach(definition IN LISTS DEFINITIONS)
  if(definition)
    list(APPEND args -D${definition})
  endif()
endforeach()
execute_process(COMMAND ${COMPILER} ${args} ${SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)

if(NOT DEFINED EXPECT)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "REJECTED=${REJECTED} does not compile:\n${output}")
  endif()
  return()
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "REJECTED=${REJECTED} compiles, but must not")
endif()
string(REGEX MATCHALL "[^\n]*: error: [^\n]*" errors "${output}")
list(LENGTH errors count)
string(FIND "${errors}" "${EXPECT}" at)
if(NOT count EQUAL 1 OR at EQUAL -1)
  message(FATAL_ERROR "REJECTED=${REJECTED}: not the one expected error\n"
    "expected: ${EXPECT}\noutput:\n${output}")
endif()
message(STATUS "REJECTED=${REJECTED}: ${errors}")
