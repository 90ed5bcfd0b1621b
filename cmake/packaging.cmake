# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install` installs.
set(CPACK_PACKAGE_NAME dizerud)
set(CPACK_PACKAGE_VENDOR "The Dizerud developers")
set(CPACK_PACKAGE_CONTACT "The Dizerud developers <dizerud@dizerud.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merge local calendars and publish them to WebDAV servers")
set(CPACK_PACKAGE_DESCRIPTION
    "Dizerud merges several local calendars into one combined iCalendar file per calendar
configuration and uploads it to WebDAV servers, with the passwords in the desktop keychain.
Configurations marked auto are republished whenever a source changes, from the window or from
the user service dizerud.service on a machine without a desktop.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.dizerud.invalid/")
set(CPACK_STRIP_FILES ON)
# The unit file is written with the prefix the package installs to, not the build's own.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library scan finds what the program links; the services it talks to are separate: a secret
# service for the passwords, and evolution-data-server for the GNOME calendars.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, evolution-data-server")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "khal, vdirsyncer")
include(CPack)
