# What the programs install beside themselves, and the Debian packages made
# from it all with CPack (cpack -G DEB in the build folder; scripts/package.sh
# builds them in Release and checks them):
#
#   ostrel             component "programs": the command-line programs
#   ostrel-mpi         component "mpi": ostrel-scan-mpi, where MPI was found
#   ostrel-view        component "viewer": the desktop viewer
#   libostrelcore-dev  component "development": headers, library, CMake and pkg-config files
#
# Every version comes from project(VERSION).

string(TIMESTAMP OSTREL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP OSTREL_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(OSTREL_MAINTAINER "The Ostrel developers <ostrel@users.noreply.invalid>")
set(OSTREL_PACKAGING_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# A gzip -9n copy of FILE as OUTPUT, made at build time (man pages and
# changelogs are installed compressed, with no name or time inside).
function(ostrel_gzip file output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${file} ${output}
    DEPENDS ${file} VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY OSTREL_GZIP_OUTPUTS ${output})
endfunction()

# A program's manual page (docs/man/PROGRAM.1, with the version filled in)
# and its shell completions, where the program has them.
function(ostrel_program_files program component)
  configure_file(docs/man/${program}.1 ${OSTREL_PACKAGING_OUTPUT}/${program}.1 @ONLY)
  ostrel_gzip(${OSTREL_PACKAGING_OUTPUT}/${program}.1 ${OSTREL_PACKAGING_OUTPUT}/${program}.1.gz)
  install(FILES ${OSTREL_PACKAGING_OUTPUT}/${program}.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/completions)
  if(EXISTS ${dir}/bash/${program})
    install(FILES ${dir}/bash/${program}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${component})
  endif()
  if(EXISTS ${dir}/zsh/_${program})
    install(FILES ${dir}/zsh/_${program}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT ${component})
  endif()
  if(EXISTS ${dir}/fish/${program}.fish)
    install(FILES ${dir}/fish/${program}.fish
      DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT ${component})
  endif()
endfunction()

# Each package's copyright file (the licence in Debian's machine-readable
# form, made from LICENSE) and changelog.
file(READ LICENSE _ostrel_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ostrel_copyright_line "${_ostrel_license}")
set(OSTREL_COPYRIGHT_HOLDERS ${CMAKE_MATCH_1})
string(REGEX REPLACE "^MIT License\n+Copyright[^\n]*\n+" "" _ostrel_license_text "${_ostrel_license}")
string(STRIP "${_ostrel_license_text}" _ostrel_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" _ostrel_license_text "${_ostrel_license_text}")
string(REGEX REPLACE "\n" "\n " OSTREL_LICENSE_TEXT " ${_ostrel_license_text}")
configure_file(packaging/copyright.in ${OSTREL_PACKAGING_OUTPUT}/copyright @ONLY)

function(ostrel_package_docs package component)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in
    ${OSTREL_PACKAGING_OUTPUT}/${package}/changelog @ONLY)
  ostrel_gzip(${OSTREL_PACKAGING_OUTPUT}/${package}/changelog ${OSTREL_PACKAGING_OUTPUT}/${package}/changelog.gz)
  install(FILES ${OSTREL_PACKAGING_OUTPUT}/copyright ${OSTREL_PACKAGING_OUTPUT}/${package}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# --- the command-line programs -------------------------------------------------
install(TARGETS ostrel-scan ostrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
ostrel_program_files(ostrel-scan programs)
ostrel_program_files(ostrel programs)
ostrel_package_docs(ostrel programs)
ostrel_package_docs(libostrelcore-dev development)
set(OSTREL_COMPONENTS programs development)

# --- the scan across MPI ranks --------------------------------------------------
if(TARGET ostrel-scan-mpi)
  install(TARGETS ostrel-scan-mpi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mpi)
  ostrel_program_files(ostrel-scan-mpi mpi)
  ostrel_package_docs(ostrel-mpi mpi)
  list(APPEND OSTREL_COMPONENTS mpi)
endif()

# --- the desktop viewer -------------------------------------------------------
if(TARGET ostrel-view)
  set(OSTREL_APP_ID org.ostrel.view)
  install(TARGETS ostrel-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT viewer)
  ostrel_program_files(ostrel-view viewer)
  ostrel_package_docs(ostrel-view viewer)
  install(FILES packaging/${OSTREL_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT viewer)
  install(FILES packaging/${OSTREL_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT viewer)
  configure_file(packaging/${OSTREL_APP_ID}.metainfo.xml ${OSTREL_PACKAGING_OUTPUT}/${OSTREL_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${OSTREL_PACKAGING_OUTPUT}/${OSTREL_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT viewer)
  list(APPEND OSTREL_COMPONENTS viewer)
endif()

get_property(_ostrel_gzip_outputs DIRECTORY PROPERTY OSTREL_GZIP_OUTPUTS)
add_custom_target(ostrel-compressed-docs ALL DEPENDS ${_ostrel_gzip_outputs})

# --- Debian packages ------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR "The Ostrel developers")
set(CPACK_PACKAGE_CONTACT ${OSTREL_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Debian's prefix, whatever the build's: scripts/package.sh configures with it,
# so that the library goes to the multiarch folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/StripLikeDebian.cmake)
set(CPACK_COMPONENTS_ALL ${OSTREL_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ostrel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "disk usage of a directory tree, on the command line
Ostrel tells how much space a directory tree takes on disk and where it
goes. It adds up the space that regular files occupy, counts a file with
several hard links once and walks directories in parallel.

ostrel scans a folder and browses the result in a full-screen terminal
browser, folders and files together, largest first, where entries can also
be deleted. It also browses a saved scan, and writes and reads the JSON
export that ncdu and gdu use.
ostrel-scan scans one directory and prints its largest folders as text or
JSON, or saves the whole tree as JSON for the viewer.")

set(CPACK_DEBIAN_MPI_PACKAGE_NAME ostrel-mpi)
set(CPACK_DEBIAN_MPI_PACKAGE_SECTION utils)
# Its completions load ostrel-scan's, and it runs under mpirun.
set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS "ostrel (= ${PROJECT_VERSION}), openmpi-bin")
set(CPACK_DEBIAN_MPI_DESCRIPTION "disk usage of a directory tree, the walk shared by an MPI job
Ostrel tells how much space a directory tree takes on disk and where it
goes. ostrel-scan-mpi is ostrel-scan with its walk shared by the ranks of
an Open MPI job, on one machine or many nodes of a cluster, for the largest
trees on parallel and network file systems: the same command line, reports
and saved tree, written once by the first rank.")

set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME ostrel-view)
set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_VIEWER_DESCRIPTION "disk usage of a directory tree, as a sunburst or treemap
Ostrel tells how much space a directory tree takes on disk and where it
goes. ostrel-view scans a folder, or opens a scan saved by ostrel-scan or
an export of ncdu, gdu or ostrel, and shows it as a sunburst or a treemap
beside a list of its subfolders, largest first. It can save the scan and
export it as CSV.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libostrelcore-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libsimdjson-dev, libsqlite3-dev, libunistring-dev, zlib1g-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "disk-usage scanning library for C++ (static library and headers)
OstrelCore walks a directory tree in parallel and adds up the space its
files occupy, each hard-linked file once. It builds a tree of the scan
with a JSON form, and computes treemap and sunburst layouts for it.

This package holds the static library, its headers, a CMake package
(find_package(OstrelCore)) and a pkg-config file (ostrelcore).")

include(CPack)
