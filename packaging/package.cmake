# Installing and packaging.
#
# - Native: `cmake --install` puts the binary, its manual page and the
#   documents under the prefix; `cpack -G DEB` in the build directory makes
#   morv_<version>_<arch>.deb with them, the copyright file and the
#   changelog.
# - Windows: `cpack -G ZIP` in the Windows build directory makes
#   morv-<version>-win64.zip with morv.exe, README.txt, LICENSE.txt and
#   LICENSE-dtl.txt.
#
# Both carry MORV_SOURCE_DATE_EPOCH as the time of every file
# (cmake/release.cmake), so two builds of one commit are the same bytes.

set(MORV_DESCRIPTION "apply one batch of line edits to DOS text files")

if(WIN32)
  # One folder with the program and the documents a Windows user opens
  # with a double click, each a .txt with CR LF line ends: README.txt, the
  # licence, and dtl's notice, which its licence asks every binary of code
  # taken from it to carry.
  install(TARGETS morv RUNTIME DESTINATION .)
  set(windows_texts)
  foreach(text README.md:README.txt LICENSE:LICENSE.txt
          packaging/dtl-notice.txt:LICENSE-dtl.txt)
    string(REPLACE ":" ";" text ${text})
    list(GET text 0 source)
    list(GET text 1 name)
    set(out ${PROJECT_BINARY_DIR}/packaging/${name})
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${out}
              -P ${CMAKE_CURRENT_LIST_DIR}/crlf.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${CMAKE_CURRENT_LIST_DIR}/crlf.cmake
      VERBATIM)
    list(APPEND windows_texts ${out})
  endforeach()
  add_custom_target(readme_txt ALL DEPENDS ${windows_texts})
  install(FILES ${windows_texts} DESTINATION .)

  # The version resource and the manifest, in the binary.
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" numeric ${MORV_VERSION})
  set(MORV_RC_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.0.0")
  set(MORV_RC_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},0,0")
  set(MORV_MANIFEST ${PROJECT_BINARY_DIR}/packaging/morv.exe.manifest)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/morv.exe.manifest ${MORV_MANIFEST} @ONLY)
  # The manifest's digest in the .rc: a new manifest is a new .rc, which
  # is compiled again.
  file(SHA256 ${MORV_MANIFEST} MORV_MANIFEST_SHA256)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/morv.rc.in
                 ${PROJECT_BINARY_DIR}/packaging/morv.rc @ONLY)
  enable_language(RC)
  target_sources(morv PRIVATE ${PROJECT_BINARY_DIR}/packaging/morv.rc)
  if(NOT MSVC)
    # Release is stripped: morv.exe is handed out as it is built.
    target_link_options(morv PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME morv-${MORV_VERSION}-win64)
else()
  install(TARGETS morv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (cpack, `cmake --install --strip`) also drops the
  # compilers' notes, as Debian's own packages do.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/morv\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"objcopy failed on the installed morv\")
      endif()
    endif()")

  # The copyright file names the project's address once it has one
  # (cmake/release.cmake).
  set(copyright ${CMAKE_CURRENT_LIST_DIR}/copyright)
  if(MORV_MAINTAINER_ADDRESS)
    file(READ ${copyright} text)
    string(REPLACE "Upstream-Name: morv\n"
           "Upstream-Name: morv\nUpstream-Contact: ${MORV_MAINTAINER_NAME} <${MORV_MAINTAINER_ADDRESS}>\n"
           text "${text}")
    set(copyright ${PROJECT_BINARY_DIR}/packaging/copyright)
    file(CONFIGURE OUTPUT ${copyright} CONTENT "${text}")
  endif()
  install(FILES ${copyright} ${PROJECT_SOURCE_DIR}/README.md
                ${PROJECT_SOURCE_DIR}/docs/format.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The changelog, its entries signed by the package's maintainer
  # (maintainer.cmake), who is known only when the package is made.
  find_program(GZIP gzip)
  if(GZIP)
    install(CODE "
      set(MORV_MAINTAINER_NAME \"${MORV_MAINTAINER_NAME}\")
      set(MORV_MAINTAINER_ADDRESS \"${MORV_MAINTAINER_ADDRESS}\")
      include(\"${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake\")
      morv_deb_maintainer(maintainer)
      file(READ \"${CMAKE_CURRENT_LIST_DIR}/changelog\" text)
      string(REPLACE \"@MAINTAINER@\" \"\${maintainer}\" text \"\${text}\")
      file(WRITE \"${PROJECT_BINARY_DIR}/packaging/changelog\" \"\${text}\")
      execute_process(COMMAND \"${GZIP}\" -9 -n -c \"${PROJECT_BINARY_DIR}/packaging/changelog\"
                      OUTPUT_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/changelog.gz\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"gzip failed on the changelog\")
      endif()")
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian/morv
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
  # The example drive and the gallery of jobs, without the gallery's test.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/drive_c ${PROJECT_SOURCE_DIR}/examples/gallery
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()

set(CPACK_PACKAGE_NAME morv)
set(CPACK_PACKAGE_VERSION ${MORV_VERSION})
# The maintainer is set when the package is made (maintainer.cmake), in
# the project config file below.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${MORV_DESCRIPTION})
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
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Virtual machine disks go through qemu-nbd and libnbd, which the program
# loads when it opens one (src/host/image/libnbd_calls.h): not a dependency.
get_property(has_libnbd GLOBAL PROPERTY MORV_HAS_LIBNBD)
if(has_libnbd)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-utils, libnbd0")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# cpack takes the files' time from SOURCE_DATE_EPOCH.
set(project_config ${PROJECT_BINARY_DIR}/packaging/cpack_project_config.cmake)
file(CONFIGURE OUTPUT ${project_config} CONTENT
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${MORV_SOURCE_DATE_EPOCH})\nendif()
set(MORV_MAINTAINER_NAME \"${MORV_MAINTAINER_NAME}\")
set(MORV_MAINTAINER_ADDRESS \"${MORV_MAINTAINER_ADDRESS}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/maintainer.cmake\")
morv_deb_maintainer(CPACK_DEBIAN_PACKAGE_MAINTAINER)
set(CPACK_PACKAGE_CONTACT \"\${CPACK_DEBIAN_PACKAGE_MAINTAINER}\")
")
set(CPACK_PROJECT_CONFIG_FILE ${project_config})
include(CPack)

if(NOT BUILD_TESTING OR MORV_SANITIZE)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(MORV_DOS)
  # The DOS build's zip: its layout, names and texts.
  add_test(NAME dos.package
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/dos_zip_test.py
            ${MORV_DOS_DIR} ${MORV_VERSION})
endif()
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The zip, and the resource and manifest in its morv.exe. (The script is
  # named by its path, which no emulator wraps.)
  add_test(NAME package.windows_zip
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/windows_zip_test.py
            ${CMAKE_BINARY_DIR} ${MORV_VERSION} ${CMAKE_OBJDUMP})
  return()
endif()
# The package built and checked as a user gets it, and built once more
# from scratch to the same bytes (needs the Debian tools and the manual
# page; a sanitizer build is never packaged).
find_program(DPKG_DEB dpkg-deb)
find_program(LINTIAN lintian)
if(DPKG_DEB AND LINTIAN AND SCDOC)
  add_test(NAME package
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/package_test.py
            ${CMAKE_BINARY_DIR} ${MORV_VERSION})
else()
  message(STATUS "dpkg-deb, lintian or scdoc not found: the package is not tested")
endif()
