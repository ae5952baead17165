# Debian packages (cpack -G DEB; scripts/package.sh builds them):
#   zuldar-comun    the shared libraries of the suite's run time (the core:
#                   dialogs service, format settings; the transport: the
#                   local server registry, HTTP(S)), in /usr/lib/<arch>/zuldar;
#                   nothing that needs a display
#   zuldar-server   the server, its systemd units, /etc/zuldar/zuldar-server.conf
#   zuldar-cliente  the menu, the module, the suite libraries, the tools and
#                   the widgets half of the core
#   libzuldar-dev   headers, static libraries and the CMake package
# Files outside the prefix (/etc, /lib/systemd) are EXCLUDE_FROM_ALL: a plain
# "cmake --install --prefix DIR" leaves them out, the packages carry them.
set(ZULDAR_PKG ${PROJECT_SOURCE_DIR}/packaging)
set(ZULDAR_DEB_RELEASE 1)
set(ZULDAR_DEB_VERSION ${PROJECT_VERSION}-${ZULDAR_DEB_RELEASE})

install(FILES ${ZULDAR_PKG}/server/zuldar-server.conf DESTINATION /etc/zuldar COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${ZULDAR_PKG}/server/zuldar-server.service ${ZULDAR_PKG}/server/zuldar-server@.service
  DESTINATION /lib/systemd/system COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${ZULDAR_PKG}/haproxy/haproxy.cfg ${ZULDAR_PKG}/server/zuldar-server.conf
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zuldar-server/examples COMPONENT server EXCLUDE_FROM_ALL)
# The unit's Documentation= names this file.
install(FILES ${PROJECT_SOURCE_DIR}/server/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zuldar-server
  COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${ZULDAR_PKG}/cliente/zuldar-menu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT cliente EXCLUDE_FROM_ALL)
install(FILES ${ZULDAR_PKG}/cliente/zuldar.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT cliente EXCLUDE_FROM_ALL)

# Manual pages (Spanish), dated and versioned like the programs.
foreach(pair "server;zuldar-server" "cliente;zuldar-menu" "cliente;zuldar-escala-pdf" "cliente;zuldar-exportar")
  list(GET pair 0 component)
  list(GET pair 1 page)
  configure_file(${ZULDAR_PKG}/man/${page}.1.in ${PROJECT_BINARY_DIR}/packaging/man/${page}.1 @ONLY)
  execute_process(COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/packaging/man/${page}.1)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# copyright and changelog of each package, where Debian wants them.
foreach(pair "comun;zuldar-comun" "server;zuldar-server" "cliente;zuldar-cliente" "dev;libzuldar-dev")
  list(GET pair 0 component)
  list(GET pair 1 package)
  set(PKG ${package})
  set(VERSION ${ZULDAR_DEB_VERSION})
  configure_file(${ZULDAR_PKG}/changelog.Debian.in ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.Debian)
  install(FILES ${ZULDAR_PKG}/copyright ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuldar)
set(CPACK_PACKAGE_VENDOR "Equipo Zuldar")
set(CPACK_PACKAGE_CONTACT "Equipo Zuldar <soporte@zuldar.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL comun server cliente dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZULDAR_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zuldar.example.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The suite libraries and modules load each other from their own folder; the
# run-time libraries are this project's own (the Depends below name them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/modules ${CMAKE_INSTALL_FULL_LIBDIR}/zuldar/modules
  ${PROJECT_BINARY_DIR}/core ${PROJECT_BINARY_DIR}/data/transport ${CMAKE_INSTALL_FULL_LIBDIR}/zuldar)
set(ZULDAR_DEB_COMUN "zuldar-comun (= ${ZULDAR_DEB_VERSION})")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_COMUN_PACKAGE_NAME zuldar-comun)
set(CPACK_DEBIAN_COMUN_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_COMUN_DESCRIPTION "Zuldar shared run-time libraries
The libraries of the Zuldar payroll suite that the server, the host menu,
the modules and the suite libraries share in one process: exceptions,
dates and formatting with the session settings, INI files, client paths
and the dialogs service.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zuldar-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# Qt's SQL drivers are plugins: no binary links them.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "${ZULDAR_DEB_COMUN}, adduser, init-system-helpers (>= 1.54~), libqt5sql5-sqlite, libqt5sql5-psql")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql, haproxy, sqlite3")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Zuldar application server
The application server of the Zuldar payroll suite: sessions, rights,
providers and server methods over HTTP(S), on PostgreSQL or SQLite.
Runs as the zuldar-server systemd service under its own system user,
configured in /etc/zuldar/zuldar-server.conf.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${ZULDAR_PKG}/server/conffiles ${ZULDAR_PKG}/server/postinst ${ZULDAR_PKG}/server/prerm ${ZULDAR_PKG}/server/postrm)

set(CPACK_DEBIAN_CLIENTE_PACKAGE_NAME zuldar-cliente)
set(CPACK_DEBIAN_CLIENTE_PACKAGE_SECTION x11)
# The KDE libraries' Spanish catalogs come with their data packages, which
# the menu loads by name.
set(CPACK_DEBIAN_CLIENTE_PACKAGE_DEPENDS
  "${ZULDAR_DEB_COMUN}, libqt5sql5-sqlite, libkreport-data, libkproperty-data, libkf5widgetsaddons-data")
# The system's authorities, against which the clients check the server over
# HTTPS; a word processor with windows for the merge templates.
set(CPACK_DEBIAN_CLIENTE_PACKAGE_RECOMMENDS "fonts-dejavu-core, ca-certificates, qttranslations5-l10n, libreoffice-writer")
set(CPACK_COMPONENT_CLIENTE_DESCRIPTION "Zuldar desktop client
The host menu of the Zuldar payroll suite, the hotel accommodation rate
scale module, the suite libraries, and the command-line PDF tool of the
rate scale.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzuldar-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What ZuldarConfig.cmake looks for, also for the "reportes" component.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ZULDAR_DEB_COMUN}, qtbase5-dev, libssl-dev, libcpp-httplib-dev, \
libkf5coreaddons-dev, libkf5widgetsaddons-dev, libkreport3-dev, libkproperty3-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Zuldar general library - development files
Headers, static libraries and the CMake package (find_package(Zuldar))
of the Zuldar general library, data access and document targets.")
include(CPack)
