# The Debian package: `cpack -G DEB` in the build directory makes
# morv_<version>_<arch>.deb with the binary, its manual page, the copyright
# notice and the changelog.

set(MORV_PACKAGE_VERSION 1.2b)

find_program(GZIP gzip)
if(GZIP)
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${changelog}
    COMMAND sh -c "\"$1\" -9 -n -c \"$2\" > \"$3\"" sh ${GZIP}
            ${CMAKE_CURRENT_LIST_DIR}/changelog ${changelog}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morv)
set(CPACK_PACKAGE_VERSION ${MORV_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "MORV developers <morv@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "apply one batch of line edits to DOS text files")
set(CPACK_PACKAGE_DESCRIPTION
"morv applies a batch of line edits to up to 10 text files named in a
format file, such as a DOS machine's start-up files (AUTOEXEC.BAT,
CONFIG.SYS, SYSTEM.INI) kept in a directory that stands for a DOS drive.
It can delete lines, replace whole lines or lines found by their leading
text, replace a line or else insert one after an anchor line or at the
end, and insert lines after an anchor line.
.
Each file is first copied byte for byte to a backup directory, and every
edit rewrites the file through a temporary file that replaces it
atomically, with CR LF line ends. A preview (--dry-run) shows the changes
as a unified diff without writing anything.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

# The package built and checked as a user gets it (needs the Debian tools
# and the manual page; a sanitizer build is never packaged).
find_program(DPKG_DEB dpkg-deb)
find_program(LINTIAN lintian)
# (A cross build for Windows makes no Debian package.)
if(BUILD_TESTING AND DPKG_DEB AND LINTIAN AND SCDOC AND NOT MORV_SANITIZE
   AND NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME package
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/package_test.py
            ${CMAKE_BINARY_DIR})
elseif(BUILD_TESTING)
  message(STATUS "dpkg-deb, lintian or scdoc not found: the package is not tested")
endif()
