# The Debian package vardentil_VERSION-1_ARCH.deb, built by CPack's DEB generator from the
# install rules (make deb). Included when VARDENTIL_DEBIAN_PACKAGE is on; the files that only a
# Debian package carries are installed from here.
set(VARDENTIL_DEBIAN_REVISION 1)
# The project has no mail domain of its own yet; .invalid says so (and passes lintian, which
# refuses .local). A site that builds its own package names itself here.
set(VARDENTIL_MAINTAINER "The Vardentil developers <dev@vardentil.invalid>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

# /usr/share/doc/vardentil/copyright: Vardentil's licence, then the notices of the code built
# into the programs, both as the source tree has them.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES notices)
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
  "Vardentil\n"
  "Upstream-Contact: ${VARDENTIL_MAINTAINER}\n\n"
  "Vardentil is under the MIT licence:\n\n${licence}\n\n${notices}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${VARDENTIL_DOC_DIR})

# changelog.Debian.gz: one entry for the package revision, dated with the release.
execute_process(COMMAND date -u -R -d "${VARDENTIL_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog.Debian
  "vardentil (${PROJECT_VERSION}-${VARDENTIL_DEBIAN_REVISION}) unstable; urgency=medium\n\n"
  "  * Vardentil ${PROJECT_VERSION}, packaged with CPack (make deb). The changes of\n"
  "    Vardentil itself are in /usr/share/doc/vardentil/changelog.gz.\n\n"
  " -- ${VARDENTIL_MAINTAINER}  ${release_time}\n")
vardentil_install_gzipped(${PROJECT_BINARY_DIR}/debian/changelog.Debian ${VARDENTIL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vardentil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VARDENTIL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and remove the lock files of Paradox and the BDE")
set(CPACK_PACKAGE_DESCRIPTION [[
When a Paradox client crashes, the Borland Database Engine (BDE) leaves lock
files behind in its data directories (PARADOX.LCK, PDOXUSRS.LCK, PARADOX.NET,
PDOXUSRS.NET, $PALMEM$), and nobody can open the tables until they are
removed. Vardentil finds them below a drive or directory, shows each with the
network path recorded in it and its modification time, and removes the ones
asked for. It never removes a directory lock, nor a lock file that a running
process, such as the Samba server holding it for a Windows client, has open.

The package holds the desktop window (vardentil) and the command line
(vardentil-cli) for file servers without a display.]])
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VARDENTIL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps. Qt's SVG icon engine, which draws
# the window's icons, is a plugin that nothing links: its package is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
# smbstatus, from samba-common-bin, names the Samba clients that hold a lock file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS samba-common-bin)
include(CPack)
