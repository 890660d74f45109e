# Reproducible builds: one commit gives the same program, package and installer bit for bit,
# whatever folder it is built in and whenever. scripts/reproducible.sh checks it.
#
# VYX_SOURCE_DATE_EPOCH is the time that stands for "now" in what the build writes: the dates of
# the manual page, the AppStream release and the Debian changelog, and the file times in the
# package. It is SOURCE_DATE_EPOCH from the environment when that is set, else the time of the
# commit checked out (so a new commit configures again), else empty: today's date, and file times
# as they fall.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VYX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(VYX_SOURCE_DATE_EPOCH "")
  find_program(VYX_GIT git)
  if(VYX_GIT)
    execute_process(
      COMMAND ${VYX_GIT} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE VYX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    execute_process(
      COMMAND ${VYX_GIT} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute
              --git-path logs/HEAD
      OUTPUT_VARIABLE vyx_head_log OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    if(vyx_head_log AND EXISTS "${vyx_head_log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${vyx_head_log}")
    endif()
  endif()
endif()
if(NOT VYX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(VYX_SOURCE_DATE_EPOCH "")
endif()
# Formats the time of VYX_SOURCE_DATE_EPOCH (now without one) in UTC, as string(TIMESTAMP) does.
function(vyx_source_date out format)
  if(VYX_SOURCE_DATE_EPOCH AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    # TIMESTAMP reads the time from SOURCE_DATE_EPOCH.
    set(ENV{SOURCE_DATE_EPOCH} "${VYX_SOURCE_DATE_EPOCH}")
    string(TIMESTAMP text "${format}" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    string(TIMESTAMP text "${format}" UTC)
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
# The day, for the manual page and the AppStream release.
vyx_source_date(VYX_RELEASE_DATE "%Y-%m-%d")

# The folders of the sources and of the build are mapped out of what the compilers write (debug
# information, __FILE__), the build's own after the sources' so that it wins for a build folder
# inside the sources.
set(VYX_PATH_MAP_FLAGS
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${VYX_PATH_MAP_FLAGS}>")
endif()
if(CMAKE_RC_COMPILER AND NOT "${PROJECT_SOURCE_DIR}${PROJECT_BINARY_DIR}" MATCHES " ")
  # windres runs the C preprocessor over the resource script; it passes the option on unquoted,
  # so only for folders without spaces.
  foreach(flag ${VYX_PATH_MAP_FLAGS})
    string(APPEND CMAKE_RC_FLAGS " --preprocessor-arg=${flag}")
  endforeach()
endif()

# The linker of Windows programs writes the time of linking into the header; zero instead. The
# packaging script's strip writes SOURCE_DATE_EPOCH there.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-Wl,--no-insert-timestamp)
endif()
