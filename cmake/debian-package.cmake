# The Debian packages, built by CPack's DEB generator from the install rules (make deb), one per
# part of the installation:
#   vardentil-cli_VERSION-REVISION_ARCH.deb  the "cli" part: vardentil-cli, its manual page and
#                                            completion, the systemd units, the JSON Schema, the
#                                            example alert rules, the Ansible collection; no Qt,
#                                            no X11
#   vardentil_VERSION-REVISION_ARCH.deb      the "window" part: the Qt window, its manual page,
#                                            desktop entry, icon and AppStream metadata
# Included when VARDENTIL_DEBIAN_PACKAGE is on; the files that only a Debian package carries are
# installed from here.
# Revision 2 split the one package of revision 1 in two.
set(VARDENTIL_DEBIAN_REVISION 2)
# The project has no mail domain of its own yet; .invalid says so (and passes lintian, which
# refuses .local). A site that builds its own packages names itself here.
set(VARDENTIL_MAINTAINER "The Vardentil developers <dev@vardentil.invalid>"
    CACHE STRING "Maintainer of the Debian packages: name <address>")

# copyright: Vardentil's licence, then the notices of the code built into the programs, both as
# the source tree has them.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES notices)
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
  "Vardentil\n"
  "Upstream-Contact: ${VARDENTIL_MAINTAINER}\n\n"
  "Vardentil is under the MIT licence:\n\n${licence}\n\n${notices}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES)

# Both entries are dated with the release: revision 1 at its midnight, revision 2 a minute later,
# as Debian wants each entry newer than the one before.
foreach(minute 00 01)
  execute_process(COMMAND date -u -R -d "${VARDENTIL_RELEASE_DATE} 00:${minute}:00"
                  OUTPUT_VARIABLE release_time_${minute} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Each package has its own /usr/share/doc/PACKAGE: the documents, copyright and
# changelog.Debian.gz.
#   vardentil_debian_documents(PACKAGE COMPONENT)
function(vardentil_debian_documents package component)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  vardentil_install_documents(${doc_dir} ${component} EXTRA ${PROJECT_BINARY_DIR}/debian/copyright)
  file(WRITE ${PROJECT_BINARY_DIR}/debian/${package}/changelog.Debian
    "vardentil (${PROJECT_VERSION}-2) unstable; urgency=medium\n\n"
    "  * Two packages: vardentil-cli, the command line with its manual page, its\n"
    "    completion and the systemd units of scheduled cleaning, which needs no Qt\n"
    "    and no X11; and vardentil, the window.\n\n"
    " -- ${VARDENTIL_MAINTAINER}  ${release_time_01}\n\n"
    "vardentil (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n"
    "  * Vardentil ${PROJECT_VERSION}, packaged with CPack (make deb). The changes of\n"
    "    Vardentil itself are in /usr/share/doc/${package}/changelog.gz.\n\n"
    " -- ${VARDENTIL_MAINTAINER}  ${release_time_00}\n")
  vardentil_install_gzipped(${PROJECT_BINARY_DIR}/debian/${package}/changelog.Debian ${doc_dir}
                            COMPONENT ${component})
endfunction()
vardentil_debian_documents(vardentil-cli cli)
vardentil_debian_documents(vardentil window)
# The Ansible module's #!/usr/bin/python, which Ansible replaces on the managed host.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian-vardentil-cli/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vardentil-cli COMPONENT cli)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_PACKAGE_NAME vardentil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VARDENTIL_MAINTAINER})
# No summary for both: each package's description begins with its own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VARDENTIL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(about_lock_files [[
When a Paradox client crashes, the Borland Database Engine (BDE) leaves lock
files behind in its data directories (PARADOX.LCK, PDOXUSRS.LCK, PARADOX.NET,
PDOXUSRS.NET, $PALMEM$), and nobody can open the tables until they are
removed. Vardentil finds them below a drive or directory, shows each with the
network path recorded in it and its modification time, and removes the ones
asked for. It never removes a directory lock, nor a lock file that a running
process, such as the Samba server holding it for a Windows client, has open.]])

set(CPACK_DEBIAN_CLI_PACKAGE_NAME vardentil-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "find and remove the lock files of Paradox and the BDE (command line)
${about_lock_files}

This package holds the command line, vardentil-cli, for file servers without a
display; systemd units that remove stale lock files below a directory on a
schedule and write Prometheus metrics of them (shipped disabled); the JSON
Schema of its output, example Prometheus alert rules, and the Ansible
collection local.vardentil. It needs no graphical libraries.")
# Revision 1 was one package that held vardentil-cli too.
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "vardentil (<< ${PROJECT_VERSION}-2)")
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "vardentil (<< ${PROJECT_VERSION}-2)")
# smbstatus, from samba-common-bin, names the Samba clients that hold a lock file.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS samba-common-bin)
# Its maintainer scripts tell systemd of the units, stop running timers on removal and remove
# the links of enabled ones on purge.
set(vardentil_cli_scripts ${CMAKE_CURRENT_LIST_DIR}/debian-vardentil-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
    ${vardentil_cli_scripts}/postinst ${vardentil_cli_scripts}/prerm ${vardentil_cli_scripts}/postrm)
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vardentil)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "find and remove the lock files of Paradox and the BDE (window)
${about_lock_files}

This package holds the desktop window, vardentil. The command line for file
servers is in the package vardentil-cli.")
# Qt's SVG icon engine, which draws the window's icons, is a plugin that nothing links: its
# package is named here.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS libqt6svg6)
# The window needs nothing of vardentil-cli; a desktop user usually wants both, as revision 1
# gave them.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "vardentil-cli, samba-common-bin")
include(CPack)

# A file installed without a part would be in no package: refuse such a build tree.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vardentil_check_install_components)
function(vardentil_check_install_components)
  get_cmake_property(components COMPONENTS)
  list(REMOVE_ITEM components ${CPACK_COMPONENTS_ALL})
  if(components)
    message(FATAL_ERROR "Installed without a package (part ${components}): set its COMPONENT, or "
                        "CMAKE_INSTALL_DEFAULT_COMPONENT_NAME in its directory")
  endif()
endfunction()
