# The packages scripts/package makes with CPack, each named with the tool's version:
# natively a Debian package of what the install rules put under /usr (dovrane_V_ARCH.deb),
# its dependencies found by dpkg-shlibdeps from the libraries the programs link; in the
# win32 build a zip of Dovrane.exe, the README and the example (Dovrane-V-win32.zip).
set(CPACK_PACKAGE_NAME dovrane)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Dovrane developers")
set(CPACK_PACKAGE_CONTACT "Dovrane developers <dovrane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds Windows setup programs from product trees")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "")
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "Dovrane-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The runtime component alone: the zip is for build machines, peinspect is not.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Dovrane;runtime;/")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The extended description; CPack puts the summary above it as the synopsis.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Dovrane is the last step of a product build: it copies the files a packing
list names into a staging folder, zips it, embeds the archive into a prebuilt
installer stub as a resource, stamps a version into the stub and copies it out
as the setup program. It builds the same setup program on Linux as its Windows
build does on Windows.
.
The package holds Dovrane and peinspect, a reader of PE resources.")
endif()

include(CPack)
