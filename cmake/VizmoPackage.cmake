# The Debian package of an installed Vizmo (tools/package.sh builds it).
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME vizmo)
set(CPACK_PACKAGE_VENDOR "${VIZMO_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "The Vizmo developers <vizmo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reads soil-moisture and temperature loggers")
set(CPACK_PACKAGE_DESCRIPTION
    "Vizmo reads small field data loggers that measure soil moisture and temperature \
through their USB adapter: it downloads their memory into CSV data files, sets \
their clock, mode and LED, updates firmware, and shows the data as charts and \
tables. The package holds the desktop program vizmo, the headless vizmo-cli, \
the pontex library with its header, and the adapter's udev rule.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_LICENSE GPL-3.0-or-later)
# The Debian libraries the binaries link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/dist/debian/postinst;${PROJECT_SOURCE_DIR}/dist/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
