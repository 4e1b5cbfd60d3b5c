# Who the Debian package names as its maintainer, in its control file and
# its changelog: the project's own address (cmake/release.cmake) once it
# has one. Until then, whoever builds the package, read when it is built,
# as Debian's own tools read it: DEBFULLNAME (else NAME, else the login
# name) and DEBEMAIL (else EMAIL, else the login name at the host); a
# DEBEMAIL of the form "Name <address>" gives both.
#
# Wants MORV_MAINTAINER_NAME and MORV_MAINTAINER_ADDRESS set.
function(morv_deb_maintainer out)
  if(MORV_MAINTAINER_ADDRESS)
    set(${out} "${MORV_MAINTAINER_NAME} <${MORV_MAINTAINER_ADDRESS}>" PARENT_SCOPE)
    return()
  endif()
  set(login "$ENV{LOGNAME}")
  if(NOT login)
    set(login "$ENV{USER}")
  endif()
  if(NOT login)
    execute_process(COMMAND id -un OUTPUT_VARIABLE login OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
  set(name "$ENV{DEBFULLNAME}")
  if(NOT name)
    set(name "$ENV{NAME}")
  endif()
  if(NOT name)
    set(name "${login}")
  endif()
  set(mail "$ENV{DEBEMAIL}")
  if(NOT mail)
    set(mail "$ENV{EMAIL}")
  endif()
  if(mail MATCHES "^(.*[^ ]) *<(.*)>$")
    set(name "${CMAKE_MATCH_1}")
    set(mail "${CMAKE_MATCH_2}")
  endif()
  if(NOT mail)
    cmake_host_system_information(RESULT host QUERY FQDN)
    set(mail "${login}@${host}")
  endif()
  set(${out} "${name} <${mail}>" PARENT_SCOPE)
endfunction()
