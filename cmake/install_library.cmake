# The serial-port component as a library for other programs (docs/library/guide.md): its public
# headers under include/vyx-comport/, static libraries, one shared library libvyx-comport.so.1, the
# CMake package VyxComPort and the pkg-config file vyx-comport.pc.
#
# Every rule belongs to one of two install components, as the Debian packages split them:
#   lib  the shared library itself (libvyx-comport.so.1 and the file it names);
#   dev  the headers, the static libraries, the CMake package, the pkg-config file and the
#        libvyx-comport.so link that a linker looks for.
# `cmake --install <build> --component lib` and `--component dev` install each. A full install
# (no component named) leaves them out, so that the program's own install and package hold the
# program alone, unless VYX_INSTALL_LIBRARY is on.
#
# The libraries are made of the objects of the targets platform, comport, comport_controls and the
# selector of the window's toolkit, compiled once for the program and the tests too: hidden
# symbols but for what the public headers mark VYX_COMPORT_API (platform/export.h), and
# position-independent code (each layer's CMakeLists.txt sets both).
option(VYX_INSTALL_LIBRARY
       "A full cmake --install also installs the serial-port library (components lib and dev)" OFF)

if(VYX_FUZZ)
  return()  # an instrumented build is for fuzzing only
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(NOT DEFINED PROJECT_VERSION_PATCH OR PROJECT_VERSION_PATCH STREQUAL "")
  set(vyx_library_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
else()
  set(vyx_library_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
endif()
set(vyx_library_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/vyx-comport)
set(vyx_library_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VyxComPort)
if(VYX_INSTALL_LIBRARY)
  set(vyx_library_scope)
else()
  set(vyx_library_scope EXCLUDE_FROM_ALL)
endif()

# The public headers: what comport/CPort.h and comport_controls/CPortCtl.h include, the parts of
# platform/ those include, the application exception hook and the export mark. The selector of each
# toolkit comes with its own headers. docs/library/public_headers.md says the same in words.
set(VYX_LIBRARY_HEADERS
  platform/app_exception.h
  platform/component.h
  platform/export.h
  platform/notify_window.h
  platform/owner_thread.h
  platform/serial_device.h
  platform/set.h
  platform/sys_error.h
  platform/thread.h
  comport/CPort.h
  comport/com_errors.h
  comport/com_port.h
  comport/com_settings.h
  comport/com_text.h
  comport/com_thread.h
  comport/com_types.h
  comport_controls/com_combo_binding.h
  comport_controls/com_property.h
  comport_controls/com_select.h
  comport_controls/com_strings.h
  comport_controls/serial_port_list.h
)
set(VYX_LIBRARY_HEADERS_QT comport_controls/CPortCtl.h comport_controls/com_combo_box.h)
set(VYX_LIBRARY_HEADERS_WIN32
    comport_controls/win32/com_combo_box_win32.h platform/win32/windows_api.h)

# What every library target gives its users: the headers' root and C++20.
function(vyx_library_usage target)
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                                 $<INSTALL_INTERFACE:${vyx_library_include_dir}>)
  target_compile_features(${target} INTERFACE cxx_std_20)
endfunction()

find_package(Threads REQUIRED)

# Static: the component with the platform layer under it, and the selector logic.
add_library(vyx_comport_static STATIC $<TARGET_OBJECTS:platform> $<TARGET_OBJECTS:comport>)
set_target_properties(vyx_comport_static PROPERTIES OUTPUT_NAME vyx-comport EXPORT_NAME comport_static)
vyx_library_usage(vyx_comport_static)
target_link_libraries(vyx_comport_static INTERFACE Threads::Threads)

add_library(vyx_controls_static STATIC $<TARGET_OBJECTS:comport_controls>)
set_target_properties(vyx_controls_static
                      PROPERTIES OUTPUT_NAME vyx-comport-controls EXPORT_NAME controls_static)
vyx_library_usage(vyx_controls_static)
target_link_libraries(vyx_controls_static INTERFACE vyx_comport_static)

set(vyx_library_static_targets vyx_comport_static vyx_controls_static)

# The selector of the window's toolkit: the Qt widget, or on Windows the native drop-down list.
# Static only; it links whichever form of VyxComPort::controls its user chose.
set(vyx_widgets_toolkit "")
if(TARGET comport_controls_widgets)
  set(vyx_widgets_toolkit Qt6)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)  # its targets are local to comport_controls/
  set(vyx_widgets_objects comport_controls_widgets)
  set(vyx_widgets_links Qt6::Widgets)
elseif(TARGET comport_controls_win32)
  set(vyx_widgets_toolkit Win32)
  set(vyx_widgets_objects comport_controls_win32)
  set(vyx_widgets_links comctl32 user32)
endif()
if(vyx_widgets_toolkit)
  add_library(vyx_widgets STATIC $<TARGET_OBJECTS:${vyx_widgets_objects}>)
  set_target_properties(vyx_widgets PROPERTIES OUTPUT_NAME vyx-comport-widgets EXPORT_NAME widgets)
  vyx_library_usage(vyx_widgets)
  target_link_libraries(vyx_widgets INTERFACE $<BUILD_INTERFACE:vyx_controls_static>
                        $<INSTALL_INTERFACE:VyxComPort::controls> ${vyx_widgets_links})
endif()

# Shared (ELF systems): the component, the platform layer and the selector logic in one library.
set(vyx_library_shared OFF)
if(NOT WIN32 AND NOT APPLE)
  set(vyx_library_shared ON)
  add_library(vyx_comport_shared SHARED $<TARGET_OBJECTS:platform> $<TARGET_OBJECTS:comport>
                                        $<TARGET_OBJECTS:comport_controls>)
  set_target_properties(vyx_comport_shared PROPERTIES
    OUTPUT_NAME vyx-comport
    EXPORT_NAME comport_shared
    VERSION ${vyx_library_version}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  vyx_library_usage(vyx_comport_shared)
  target_link_libraries(vyx_comport_shared PUBLIC Threads::Threads)
endif()

# Headers, keeping their paths below include/vyx-comport/.
set(vyx_installed_headers ${VYX_LIBRARY_HEADERS})
if(vyx_widgets_toolkit STREQUAL "Qt6")
  list(APPEND vyx_installed_headers ${VYX_LIBRARY_HEADERS_QT})
elseif(vyx_widgets_toolkit STREQUAL "Win32")
  list(APPEND vyx_installed_headers ${VYX_LIBRARY_HEADERS_WIN32})
endif()
foreach(header ${vyx_installed_headers})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${vyx_library_include_dir}/${folder}
          COMPONENT dev ${vyx_library_scope})
endforeach()

install(TARGETS ${vyx_library_static_targets} EXPORT VyxComPortStatic
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev ${vyx_library_scope})
install(EXPORT VyxComPortStatic NAMESPACE VyxComPort:: DESTINATION ${vyx_library_cmake_dir}
        FILE VyxComPortStaticTargets.cmake COMPONENT dev ${vyx_library_scope})
if(vyx_widgets_toolkit)
  install(TARGETS vyx_widgets EXPORT VyxComPortWidgets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev ${vyx_library_scope})
  install(EXPORT VyxComPortWidgets NAMESPACE VyxComPort:: DESTINATION ${vyx_library_cmake_dir}
          FILE VyxComPortWidgetsTargets.cmake COMPONENT dev ${vyx_library_scope})
endif()
if(vyx_library_shared)
  install(TARGETS vyx_comport_shared EXPORT VyxComPortShared
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib ${vyx_library_scope}
                  NAMELINK_COMPONENT dev)
  install(EXPORT VyxComPortShared NAMESPACE VyxComPort:: DESTINATION ${vyx_library_cmake_dir}
          FILE VyxComPortSharedTargets.cmake COMPONENT dev ${vyx_library_scope})
endif()

# The package: its configuration chooses the shared or the static form (see the .in file).
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VyxComPortConfig.cmake.in
  ${PROJECT_BINARY_DIR}/library/VyxComPortConfig.cmake INSTALL_DESTINATION ${vyx_library_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/library/VyxComPortConfigVersion.cmake
  VERSION ${vyx_library_version} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/library/VyxComPortConfig.cmake
              ${PROJECT_BINARY_DIR}/library/VyxComPortConfigVersion.cmake
        DESTINATION ${vyx_library_cmake_dir} COMPONENT dev ${vyx_library_scope})

# pkg-config, for the shared library. Its paths are relative to the file's own folder, so the
# installed tree can be moved (and installed with --prefix) as a whole.
if(vyx_library_shared)
  file(RELATIVE_PATH vyx_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" vyx_pc_to_prefix "${vyx_pc_to_prefix}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vyx-comport.pc.in ${PROJECT_BINARY_DIR}/library/vyx-comport.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/library/vyx-comport.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev ${vyx_library_scope})
endif()

# The API reference (docs/library/Doxyfile.in): `cmake --build <build> --target vyx_comport_docs`
# when doxygen is there; scripts/library_docs.sh installs it and fails on any warning.
find_program(VYX_DOXYGEN doxygen)
if(VYX_DOXYGEN)
  set(vyx_doxygen_inputs)
  foreach(header ${VYX_LIBRARY_HEADERS} ${VYX_LIBRARY_HEADERS_QT} ${VYX_LIBRARY_HEADERS_WIN32})
    string(APPEND vyx_doxygen_inputs " \\\n    ${PROJECT_SOURCE_DIR}/${header}")
  endforeach()
  set(vyx_doxygen_output ${PROJECT_BINARY_DIR}/docs/library)
  configure_file(${PROJECT_SOURCE_DIR}/docs/library/Doxyfile.in ${vyx_doxygen_output}/Doxyfile @ONLY)
  # The guide links the examples' sources and the page of public headers as a reader of the
  # repository finds them; in the reference those links lead to the reference's own pages.
  set(vyx_guide ${PROJECT_SOURCE_DIR}/docs/library/guide.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vyx_guide})
  file(READ ${vyx_guide} vyx_guide_text)
  string(REGEX REPLACE "\\]\\(\\.\\./\\.\\./examples/([a-z_]+\\.cpp)\\)" "](@ref \\1)"
         vyx_guide_text "${vyx_guide_text}")
  string(REPLACE "](public_headers.md)" "](@ref public_headers)" vyx_guide_text "${vyx_guide_text}")
  file(WRITE ${vyx_doxygen_output}/guide.md "${vyx_guide_text}")
  add_custom_target(vyx_comport_docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${vyx_doxygen_output}/html ${vyx_doxygen_output}/warnings.log
    COMMAND ${VYX_DOXYGEN} ${vyx_doxygen_output}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Making the library's API reference in ${vyx_doxygen_output}/html"
    VERBATIM)
  if(VYX_TESTS)
    # Every public class and function documented: Doxygen warns of nothing.
    add_test(NAME library_reference COMMAND sh -c
      "rm -f warnings.log && ${VYX_DOXYGEN} Doxyfile && if [ -s warnings.log ]; then cat warnings.log; exit 1; fi"
      WORKING_DIRECTORY ${vyx_doxygen_output})
  endif()
endif()

# The consumer test: an outside project built against a fresh install, run on pseudo-terminals.
# Not in a build whose code is instrumented by sanitizer flags, which an outside project lacks.
if(VYX_TESTS AND UNIX AND NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME library_consumer
           COMMAND ${PROJECT_SOURCE_DIR}/tests/library/consumer_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(library_consumer PROPERTIES TIMEOUT 600
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
