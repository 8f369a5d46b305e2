# Install rules: headers, the package's libraries with their SONAME links, a CMake package
# (metricstypes::<name>, one export set for every library) and a pkg-config file per library.
#
# Each library of the package is one metricstypes_install_library call (at the end of this file).
# The export set also lets a parent project that builds this one as a subdirectory export its own
# targets that link to it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(METRICSTYPES_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/metricstypes)
set(METRICSTYPES_EXPORT_SET metricstypesTargets)

# The .pc files find their prefix from their own place, so an installed tree can be moved;
# absolute install dirs are kept as they are.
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

# metricstypes_set_install_rpath(<target> <install dir>): the installed <target>, put in
# <install dir>, finds the package's libraries relative to its own place, so that it runs
# wherever the prefix lies or is moved; absolute install dirs are kept as they are.
function(metricstypes_set_install_rpath target dir)
  if(IS_ABSOLUTE "${dir}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(rpath "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH to_libdir "/${dir}" "/${CMAKE_INSTALL_LIBDIR}")
    set(rpath "$ORIGIN")
    if(to_libdir)
      string(APPEND rpath "/${to_libdir}")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# metricstypes_install_library(<target> PC_NAME <name> DESCRIPTION <text>
#                              [PC_REQUIRES <pkg-config modules>]
#                              [PC_REQUIRES_PRIVATE <pkg-config modules>] [PC_CFLAGS <flags>])
# Installs <target> into the package's export set and writes its pkg-config file <name>.pc.
function(metricstypes_install_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "PC_NAME;DESCRIPTION;PC_REQUIRES;PC_REQUIRES_PRIVATE;PC_CFLAGS" "")
  install(TARGETS ${target}
    EXPORT ${METRICSTYPES_EXPORT_SET}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(PC_NAME "${arg_PC_NAME}")
  set(PC_DESCRIPTION "${arg_DESCRIPTION}")
  set(PC_REQUIRES "${arg_PC_REQUIRES}")
  set(PC_REQUIRES_PRIVATE "${arg_PC_REQUIRES_PRIVATE}")
  set(PC_CFLAGS "${arg_PC_CFLAGS}")
  get_target_property(PC_LIBRARY ${target} OUTPUT_NAME)
  if(NOT PC_LIBRARY)
    set(PC_LIBRARY ${target})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/metricstypes.pc.in
    ${PROJECT_BINARY_DIR}/${PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${PC_NAME}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# Headers: the sources' and the generated version header.
install(DIRECTORY include/metricstypes DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/metricstypes/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/metricstypes)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The JSON Schema of the JSON form: the copy kept in the repository, which the tests hold equal to
# the generator's output. The package config names it metricstypes_SCHEMA.
set(METRICSTYPES_SCHEMA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/metricstypes)
install(FILES schema/metricstypes.schema.json DESTINATION ${METRICSTYPES_SCHEMA_INSTALL_DIR})

set(metricstypes_pc_cflags "")
if(METRICSTYPES_USE_COMPAT_OPTIONAL)
  install(TARGETS metricstypes_compat_optional EXPORT ${METRICSTYPES_EXPORT_SET})
  install(FILES compat/tl/optional.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/metricstypes/compat/tl)
  string(APPEND metricstypes_pc_cflags " -I\${includedir}/metricstypes/compat")
endif()
if(NOT METRICSTYPES_SHARED)
  string(APPEND metricstypes_pc_cflags " -DMETRICSTYPES_STATIC")
endif()

install(EXPORT ${METRICSTYPES_EXPORT_SET}
  NAMESPACE metricstypes::
  DESTINATION ${METRICSTYPES_CMAKE_DIR})
configure_package_config_file(cmake/metricstypesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/metricstypesConfig.cmake
  INSTALL_DESTINATION ${METRICSTYPES_CMAKE_DIR}
  PATH_VARS METRICSTYPES_SCHEMA_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/metricstypesConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/metricstypesConfig.cmake
  ${PROJECT_BINARY_DIR}/metricstypesConfigVersion.cmake
  DESTINATION ${METRICSTYPES_CMAKE_DIR})

metricstypes_install_library(metricstypes
  PC_NAME metricstypes
  DESCRIPTION "${PROJECT_DESCRIPTION}"
  PC_CFLAGS "${metricstypes_pc_cflags}")
if(TARGET metricstypes_json)
  # The decoder needs libmetricstypes: a client linked with --as-needed that calls only the
  # decoder does not name it, and the client's own runpath does not serve the decoder's needs.
  metricstypes_set_install_rpath(metricstypes_json ${CMAKE_INSTALL_LIBDIR})
  # simdjson stays private to a shared decoder; a static one brings it to every client's link,
  # with the plain `pkg-config --libs` too.
  if(METRICSTYPES_SHARED)
    set(json_pc_requires metricstypes)
    set(json_pc_requires_private simdjson)
  else()
    set(json_pc_requires "metricstypes simdjson")
    set(json_pc_requires_private "")
  endif()
  metricstypes_install_library(metricstypes_json
    PC_NAME metricstypes-json
    DESCRIPTION "JSON decoder of ${PROJECT_NAME}"
    PC_REQUIRES "${json_pc_requires}"
    PC_REQUIRES_PRIVATE "${json_pc_requires_private}")
endif()
if(TARGET metricstypes_lines)
  # The line engine needs the decoder, whose declarations its headers use.
  metricstypes_set_install_rpath(metricstypes_lines ${CMAKE_INSTALL_LIBDIR})
  metricstypes_install_library(metricstypes_lines
    PC_NAME metricstypes-lines
    DESCRIPTION "Line engine of ${PROJECT_NAME}: JSON Lines read, decided and folded on every core"
    PC_REQUIRES metricstypes-json)
endif()
