# SPDX-License-Identifier: MIT
# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install`
# installs, with the shared libraries it needs found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME zephnote)
set(CPACK_PACKAGE_VENDOR "The Zephnote developers")
set(CPACK_PACKAGE_CONTACT "The Zephnote developers <zephnote@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Notes application with its own Markdown processor")
set(CPACK_PACKAGE_DESCRIPTION
  "Zephnote keeps a notebook as a folder of plain-text and Markdown notes.\n
This package holds orv-convert, which converts Orvelle Markdown notes to HTML.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
