# The Debian packages, made by CPack from a built tree (tools/package does all of it):
#
#   tolvane         the application: /usr/lib/tolvane/tolvane (with /usr/bin/tolvane), its
#                   settings in /etc/tolvane/tolvane.ini, a desktop entry and the icon
#   tolvane-server  the backend server: /usr/bin/tolvane-server, a systemd unit that runs it
#                   as the system user tolvane on /var/lib/tolvane, and its settings in
#                   /etc/tolvane/tolvane-server.conf
#
# Each install() rule below names one of two components, app and server, and CPack packs
# those two only, one package each. Their library dependencies are worked out by
# dpkg-shlibdeps from the binaries, so they name Debian's own library packages.

set(TOLVANE_PACKAGE_VERSION "" CACHE STRING "Version of the Debian packages (empty: the project's)")
if(TOLVANE_PACKAGE_VERSION)
  set(tolvane_deb_version "${TOLVANE_PACKAGE_VERSION}")
else()
  set(tolvane_deb_version "${PROJECT_VERSION}")
endif()
set(pkg ${CMAKE_CURRENT_LIST_DIR})
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)

# The app finds its settings file as config/tolvane.ini beside its executable (after
# resolving links); here that is a link to the conffile in /etc.
file(MAKE_DIRECTORY ${pkg_out}/app ${pkg_out}/doc)
file(CREATE_LINK ../lib/tolvane/tolvane ${pkg_out}/app/tolvane SYMBOLIC)
file(CREATE_LINK /etc/tolvane/tolvane.ini ${pkg_out}/app/tolvane.ini SYMBOLIC)

# Debian wants documentation compressed with gzip -9n (no name, no time stamp).
function(tolvane_gzip from to)
  execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE ${to} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${from}")
  endif()
endfunction()

# /usr/share/doc/PACKAGE/changelog.gz: a native package's changelog. The date is the
# build's, or SOURCE_DATE_EPOCH's.
string(TIMESTAMP TOLVANE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${pkg}/debian/changelog.in ${pkg_out}/doc/changelog @ONLY)
tolvane_gzip(${pkg_out}/doc/changelog ${pkg_out}/doc/changelog.gz)
tolvane_gzip(${pkg}/man/tolvane.1 ${pkg_out}/doc/tolvane.1.gz)
tolvane_gzip(${pkg}/man/tolvane-server.8 ${pkg_out}/doc/tolvane-server.8.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pkg}/man/tolvane.1 ${pkg}/man/tolvane-server.8)

# --- tolvane ---------------------------------------------------------------------------
install(TARGETS tolvane RUNTIME DESTINATION lib/tolvane COMPONENT app)
install(FILES ${pkg_out}/app/tolvane DESTINATION bin COMPONENT app)
install(FILES ${pkg_out}/app/tolvane.ini DESTINATION lib/tolvane/config COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/config/tolvane.ini DESTINATION /etc/tolvane COMPONENT app)
install(FILES ${pkg}/tolvane.desktop DESTINATION share/applications COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/assets/images/logo.png DESTINATION share/icons/hicolor/512x512/apps
        RENAME tolvane.png COMPONENT app)
install(FILES ${pkg}/tolvane.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT app)
install(FILES ${pkg_out}/doc/tolvane.1.gz DESTINATION share/man/man1 COMPONENT app)
install(FILES ${pkg}/debian/copyright ${pkg_out}/doc/changelog.gz DESTINATION share/doc/tolvane COMPONENT app)

# --- tolvane-server --------------------------------------------------------------------
if(TARGET tolvane-server)
  install(TARGETS tolvane-server RUNTIME DESTINATION bin COMPONENT server)
  install(FILES ${pkg}/tolvane-server.service DESTINATION /lib/systemd/system COMPONENT server)
  install(FILES ${pkg}/tolvane-server.conf DESTINATION /etc/tolvane COMPONENT server)
  install(FILES ${pkg_out}/doc/tolvane-server.8.gz DESTINATION share/man/man8 COMPONENT server)
  install(FILES ${pkg}/debian/copyright ${pkg_out}/doc/changelog.gz DESTINATION share/doc/tolvane-server
          COMPONENT server)
endif()

# --- CPack -----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR Tolvane)
set(CPACK_PACKAGE_CONTACT "Tolvane <support@tolvane.example.org>")
set(CPACK_PACKAGE_VERSION "${tolvane_deb_version}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app)
if(TARGET tolvane-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE tolvane)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tolvane.example.org)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_APP_PACKAGE_NAME tolvane)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION text)
# Qt loads its platform plugins at run time, out of dpkg-shlibdeps's sight: X11's (xcb) comes
# with libqt6gui6, Wayland's with qt6-wayland. Without a password storage (Secret Service)
# the app keeps its secrets until it closes, and says so.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "gnome-keyring, tolvane-server")
set(CPACK_DEBIAN_APP_PACKAGE_CONTROL_EXTRA ${pkg}/debian/app/conffiles)
set(CPACK_COMPONENT_APP_DESCRIPTION "AI document generator
Tolvane has a language model (Google Gemini, or any OpenAI-compatible service)
plan and write sets of documents to edit and export as Word and PDF, draft and
publish research questionnaires and chat with the model; administrators run
users, income and expenses. It works with a Tolvane backend server (the
tolvane-server package), named in /etc/tolvane/tolvane.ini.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tolvane-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${pkg}/debian/server/conffiles ${pkg}/debian/server/postinst ${pkg}/debian/server/prerm
    ${pkg}/debian/server/postrm)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "backend server of the Tolvane document generator
The server keeps the accounts and sessions, the tables of records with the
rights of each account, and sends the application's mail. It stores them in
SQLite (or PostgreSQL) and serves them over HTTP or HTTPS.

This package runs it as the systemd service tolvane-server, as the system user
tolvane, with its data in /var/lib/tolvane and its settings in
/etc/tolvane/tolvane-server.conf.")

include(CPack)
