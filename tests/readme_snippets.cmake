# Every ```cpp block of README.md is a complete program: extract each one,
# build it against the library with the warnings a demanding client turns on,
# and run it as a test, so the README cannot rot.
set(readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
file(READ ${readme} text)
# List elements are separated by semicolons: hide the code's own first.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${text}")

set(index 0)
foreach(block IN LISTS blocks)
  math(EXPR index "${index} + 1")
  string(REGEX REPLACE "^```cpp\n(.*)```$" "\\1" code "${block}")
  string(REPLACE "<semicolon>" ";" code "${code}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/readme_snippet_${index}.cpp)
  file(WRITE ${source}.new "${code}")
  configure_file(${source}.new ${source} COPYONLY)
  add_executable(readme_snippet_${index} ${source})
  target_link_libraries(readme_snippet_${index} PRIVATE metricstypes::metricstypes)
  if(TARGET metricstypes_json)
    target_link_libraries(readme_snippet_${index} PRIVATE metricstypes::json)
  endif()
  metricstypes_set_client_warnings(readme_snippet_${index})
  add_test(NAME readme_snippet_${index} COMMAND readme_snippet_${index})
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "no C++ blocks found in ${readme}")
endif()
