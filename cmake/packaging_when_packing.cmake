# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE of cmake/packaging.cmake):
# the files in the packages carry the date of the sources, unless the caller gives one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_VYX_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VYX_SOURCE_DATE_EPOCH}")
endif()
