# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS of cmake/packaging.cmake).
# A package that holds a shared library gets dpkg's ldconfig trigger in place of the maintainer
# scripts that CPack writes to call ldconfig, as Debian's tools make it; dpkg-deb packs it again,
# with the files' times and owners as before (SOURCE_DATE_EPOCH, root).
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${name}")
  if(NOT package IN_LIST CPACK_VYX_LDCONFIG_TRIGGER_PACKAGES)
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/vyx-ldconfig-trigger/${package}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}/..")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_VYX_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VYX_SOURCE_DATE_EPOCH}")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
