# The release's version and date, shared by the native, Windows and DOS
# builds and their packages.
#
# MORV_SOURCE_DATE_EPOCH is the time every generated file and archive
# carries, so two builds of one commit are the same bytes: the environment's
# SOURCE_DATE_EPOCH when set, otherwise the time of the last commit, and
# outside a git checkout the time of packaging/changelog.
set(MORV_VERSION 1.2b)

get_filename_component(morv_repo ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MORV_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(MORV_SOURCE_DATE_EPOCH)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${morv_repo}
                    OUTPUT_VARIABLE MORV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit or checkout configures again, for its own date.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${morv_repo}
                    OUTPUT_VARIABLE morv_git_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(morv_git_dir AND EXISTS ${morv_git_dir}/logs/HEAD)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   ${morv_git_dir}/logs/HEAD)
    endif()
  endif()
  if(NOT MORV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP ${morv_repo}/packaging/changelog MORV_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()

# MORV_RELEASE_STAMP is rewritten only when the version or the date
# changes: what carries them depends on it.
set(MORV_RELEASE_STAMP ${CMAKE_BINARY_DIR}/release-stamp)
file(CONFIGURE OUTPUT ${MORV_RELEASE_STAMP}
     CONTENT "${MORV_VERSION} ${MORV_SOURCE_DATE_EPOCH}\n")
