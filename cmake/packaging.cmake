# The Debian packages, made by CPack (`cpack` in the build folder) from the same install rules as
# `cmake --install`, one package for each install component. The program's component `program`
# is the package vyx-darodi; the library's components `lib` and `dev` are libvyx-comport1 and
# libvyx-comport-dev. A library component adds a package beside it: it joins
# CPACK_COMPONENTS_ALL (CPack packages these components, each on its own, even one alone), with
# its own CPACK_DEBIAN_<COMPONENT>_... settings (package and file name, section, description,
# dependencies) and vyx_debian_docs(<component> <package>) for its changelog and copyright file.
#
# What only the owner can give, when configuring (docs/releasing.md):
#   -DVYX_MAINTAINER="Name <address>"   the packages' maintainer, who signs the changelog
# Without it the packages still build, with the project's name alone as maintainer, and lintian
# rejects them for the missing address.
#
# Reproducible: the files carry the date of the sources (cmake/reproducible.cmake) as their time,
# the program is stripped, and the changelog and manual page are compressed without a time.
set(VYX_MAINTAINER "" CACHE STRING
    "The Debian packages' maintainer, as \"Name <address>\": the owner's, not the project's")
set(VYX_COPYRIGHT_HOLDER "USB Manager for VYX developers")
if(VYX_MAINTAINER)
  set(vyx_maintainer "${VYX_MAINTAINER}")
else()
  set(vyx_maintainer "${VYX_COPYRIGHT_HOLDER}")
endif()

# The changelog, resources/changelog.in with the version, the maintainer and the date of the
# sources as Debian writes dates (RFC 5322, in English, UTC), and the copyright file: on Debian's
# side only.
set(vyx_debian_docs_here FALSE)
if(UNIX AND NOT APPLE AND NOT CMAKE_CROSSCOMPILING)
  set(vyx_debian_docs_here TRUE)
  if(NOT VYX_MAINTAINER)
    message(STATUS "Debian packages: no maintainer given (-DVYX_MAINTAINER=\"Name <address>\"); "
                   "lintian rejects packages without the maintainer's address")
  endif()
  vyx_source_date(vyx_date "%w;%m;%d;%Y %H:%M:%S +0000")
  list(GET vyx_date 0 vyx_weekday)
  list(GET vyx_date 1 vyx_month)
  list(GET vyx_date 2 vyx_day)
  list(GET vyx_date 3 vyx_year_and_time)
  set(vyx_weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(vyx_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET vyx_weekdays ${vyx_weekday} vyx_weekday)
  math(EXPR vyx_month "${vyx_month} - 1")
  list(GET vyx_months ${vyx_month} vyx_month)
  set(VYX_CHANGELOG_DATE "${vyx_weekday}, ${vyx_day} ${vyx_month} ${vyx_year_and_time}")
  set(VYX_CHANGELOG_MAINTAINER "${vyx_maintainer}")
  configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.in debian/changelog @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nkf changelog
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
    COMMENT "Compressing the Debian changelog"
    VERBATIM
  )
  add_custom_target(vyx_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
endif()

# Installs the changelog and the copyright file where Debian wants them for the package made of
# an install component: share/doc/<package>.
function(vyx_debian_docs component package)
  include(GNUInstallDirs)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_SOURCE_DIR}/resources/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyx-darodi)
set(CPACK_PACKAGE_VENDOR "${VYX_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${vyx_maintainer}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The files' times: CPack's DEB generator reads SOURCE_DATE_EPOCH when it packs.
set(CPACK_VYX_SOURCE_DATE_EPOCH "${VYX_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/packaging_when_packing.cmake")

# The program, on a Linux desktop. dpkg-shlibdeps finds the libraries it links; the Qt platform
# plugin and the window's font are loaded at run time, so they are named by hand. Description
# lines stay within 80 columns.
if(VYX_GUI AND vyx_debian_docs_here)
  vyx_debian_docs(program vyx-darodi)
  list(APPEND CPACK_COMPONENTS_ALL program)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME vyx-darodi)
  set(CPACK_DEBIAN_PROGRAM_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
  string(CONCAT CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "checks and records the serial port settings of VYX\n"
    "USB Manager for VYX is a small desktop utility for the users of VYX. The user\n"
    "picks one of four virtual COM ports (COM3 to COM6) and the line settings;\n"
    "pressing Verifica proves that the port opens and accepts them, and records\n"
    "them in VYX's settings file VYX.INI, which it finds through the registry.\n"
    "\n"
    "On Linux the registry is a text file in regedit's format,\n"
    "/etc/xdg/vyx_darodi/HKEY_LOCAL_MACHINE.reg, which names VYX's folder and maps\n"
    "each COM name to a serial device.")
endif()

# The serial-port library (cmake/install_library.cmake): the shared library alone, as Debian names
# a package after its SONAME, and beside it what a developer builds with, which requires that very
# version of it. Built with CMAKE_INSTALL_PREFIX=/usr, the libraries go to Debian's multiarch
# folder.
if(vyx_debian_docs_here AND TARGET vyx_comport_shared)
  vyx_debian_docs(lib libvyx-comport1)
  vyx_debian_docs(dev libvyx-comport-dev)
  list(APPEND CPACK_COMPONENTS_ALL lib dev)
  # A shlibs file for the package that holds a shared library. CPack runs ldconfig from
  # maintainer scripts where Debian now wants dpkg's ldconfig trigger: after packing, the package
  # gets the trigger in their place (cmake/packaging_after_packing.cmake).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_VYX_LDCONFIG_TRIGGER_PACKAGES libvyx-comport1)
  list(APPEND CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/packaging_after_packing.cmake")

  set(CPACK_DEBIAN_LIB_PACKAGE_NAME libvyx-comport1)
  set(CPACK_DEBIAN_LIB_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
  string(CONCAT CPACK_DEBIAN_LIB_DESCRIPTION
    "serial port component of USB Manager for VYX - shared library\n"
    "A serial port component for C++ programs: a port's settings, opening and\n"
    "closing it with an exclusive claim, an event monitor that reports received\n"
    "data, modem-line changes and line errors, the settings' text forms, and their\n"
    "persistence in INI files and the registry.\n"
    "\n"
    "This package holds the shared library.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvyx-comport-dev)
  set(CPACK_DEBIAN_DEV_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libvyx-comport1 (= ${PROJECT_VERSION})")
  # The Qt selector widget's static library is built against Qt's Widgets.
  set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "qt6-base-dev")
  string(CONCAT CPACK_DEBIAN_DEV_DESCRIPTION
    "serial port component of USB Manager for VYX - development files\n"
    "A serial port component for C++ programs: a port's settings, opening and\n"
    "closing it with an exclusive claim, an event monitor that reports received\n"
    "data, modem-line changes and line errors, the settings' text forms, and their\n"
    "persistence in INI files and the registry.\n"
    "\n"
    "This package holds the headers, the static libraries, the CMake package\n"
    "VyxComPort and the pkg-config file vyx-comport.")
endif()

include(CPack)
