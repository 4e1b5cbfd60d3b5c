# The release's version and date, shared by the native, Windows and DOS
# builds and their packages.
#
# MORV_SOURCE_DATE_EPOCH is the time every generated file and archive
# carries, so two builds of one commit are the same bytes: the environment's
# SOURCE_DATE_EPOCH when set, otherwise the time of the last commit, and
# outside a git checkout the time of packaging/changelog.
set(MORV_VERSION 1.2b)

# The project has no mail address and no web site yet: set them here when it
# has them, and nowhere else. Until then no file a package carries names an
# address or a site, and none names a stand-in: the DOS package's .LSM names
# its maintainer without an address and has no Primary-site, the Debian
# package's copyright file has no Upstream-Contact, and the Debian package's
# Maintainer and its changelog's (which must be an address) are whoever
# builds the package, as Debian's own tools take it (DEBFULLNAME and
# DEBEMAIL, else NAME and EMAIL, else the user at the host). One file
# cannot wait: the Ansible collection's galaxy.yml
# (contrib/ansible/ansible_collections/morv/dos/), which ansible-lint will
# not take without a repository URL, names the repository the project is
# to have, github.com/morv-dev/morv, in its repository, documentation and
# issues URLs, and its module's author names the handle @morv-dev: set
# them there by hand at release, with MORV_SITE.
set(MORV_MAINTAINER_NAME "the MORV developers")
set(MORV_MAINTAINER_ADDRESS "")  # a mail address, without angle brackets
set(MORV_SITE "")  # where the releases are published, a URL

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
