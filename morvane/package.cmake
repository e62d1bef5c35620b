# The vexl library as other programs use it: the shared library beside the static one, both
# installed with the header, a pkg-config file and a CMake package (find_package(vexl CONFIG)
# gives vexl::vexl, the shared library, and vexl::vexl_static).
include(CMakePackageConfigHelpers)

# The version comes from the header's VEXL_VERSION_* macros.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/vexl.h VEXL_VERSION_LINES
  REGEX "^#define VEXL_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(line ${VEXL_VERSION_LINES})
  string(REGEX REPLACE "^#define VEXL_VERSION_([A-Z]+) ([0-9]+)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 part)
  list(GET pair 1 number)
  set(VEXL_VERSION_${part} ${number})
endforeach()
set(VEXL_VERSION "${VEXL_VERSION_MAJOR}.${VEXL_VERSION_MINOR}.${VEXL_VERSION_PATCH}")

# The shared library: its own position-independent objects, everything hidden except what
# vexl.h declares (the header switches visibility back on for its declarations).
add_library(vexl_shared SHARED ${VEXL_SOURCES})
target_include_directories(vexl_shared PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(vexl_shared PROPERTIES
  OUTPUT_NAME vexl
  EXPORT_NAME vexl
  VERSION ${VEXL_VERSION}
  SOVERSION ${VEXL_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  PUBLIC_HEADER vexl.h)
target_link_options(vexl_shared PRIVATE -Wl,--no-undefined)
# CaDiCaL goes inside the shared library, its symbols hidden: clients need nothing of it.
target_include_directories(vexl_shared PRIVATE ${VEXL_CADICAL_INCLUDE})
target_link_libraries(vexl_shared PRIVATE ${VEXL_CADICAL_LIB})
get_filename_component(VEXL_CADICAL_ARCHIVE ${VEXL_CADICAL_LIB} NAME)
target_link_options(vexl_shared PRIVATE -Wl,--exclude-libs,${VEXL_CADICAL_ARCHIVE})

# The static library is C++ inside: a C client links the C++ runtime and libm with it (and
# CaDiCaL, named above).
set_target_properties(vexl PROPERTIES EXPORT_NAME vexl_static)
target_link_libraries(vexl INTERFACE $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>)

install(TARGETS vexl vexl_shared EXPORT vexlTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(VEXL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexl)
install(EXPORT vexlTargets NAMESPACE vexl:: DESTINATION ${VEXL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/package/vexlConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vexlConfig.cmake INSTALL_DESTINATION ${VEXL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexlConfigVersion.cmake
  VERSION ${VEXL_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexlConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vexlConfigVersion.cmake DESTINATION ${VEXL_CMAKE_DIR})

# vexl.pc is written at install time, so that it names the prefix given to `cmake --install`.
set(VEXL_PC_PREFIX "@VEXL_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/package/vexl.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/vexl.pc.in @ONLY)
install(CODE "
  set(VEXL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/vexl.pc.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/vexl.pc\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/vexl.pc\")
")
