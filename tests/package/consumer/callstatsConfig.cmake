include(CMakeFindDependencyMacro)
find_dependency(metricstypes 1)
include("${CMAKE_CURRENT_LIST_DIR}/callstatsTargets.cmake")
