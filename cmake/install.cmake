# Install rules: headers, the library with its SONAME links, a CMake package
# (metricstypes::metricstypes) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(METRICSTYPES_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/metricstypes)

set(metricstypes_install_targets metricstypes)
# The JSON decoder, which the installed metricstypes-tool links to. Linked statically into a
# client, it brings simdjson along, which the package config then finds.
set(METRICSTYPES_FIND_SIMDJSON OFF)
if(TARGET metricstypes_json)
  list(APPEND metricstypes_install_targets metricstypes_json)
  if(NOT BUILD_SHARED_LIBS)
    set(METRICSTYPES_FIND_SIMDJSON ON)
  endif()
endif()
if(METRICSTYPES_USE_COMPAT_OPTIONAL)
  list(APPEND metricstypes_install_targets metricstypes_compat_optional)
  install(FILES compat/tl/optional.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/metricstypes/compat/tl)
endif()

install(TARGETS ${metricstypes_install_targets}
  EXPORT metricstypesTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/metricstypes DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT metricstypesTargets
  NAMESPACE metricstypes::
  DESTINATION ${METRICSTYPES_CMAKE_DIR})
configure_package_config_file(cmake/metricstypesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/metricstypesConfig.cmake
  INSTALL_DESTINATION ${METRICSTYPES_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/metricstypesConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/metricstypesConfig.cmake
  ${PROJECT_BINARY_DIR}/metricstypesConfigVersion.cmake
  DESTINATION ${METRICSTYPES_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so an installed tree can be
# moved; absolute install dirs are kept as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(METRICSTYPES_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(METRICSTYPES_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(METRICSTYPES_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(METRICSTYPES_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(METRICSTYPES_USE_COMPAT_OPTIONAL)
  set(METRICSTYPES_PC_EXTRA_CFLAGS " -I\${includedir}/metricstypes/compat")
endif()
configure_file(cmake/metricstypes.pc.in ${PROJECT_BINARY_DIR}/metricstypes.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/metricstypes.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
