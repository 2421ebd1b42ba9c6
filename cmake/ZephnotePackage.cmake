# SPDX-License-Identifier: MIT
# `cpack -G DEB` in the build folder (or scripts/package) makes a Debian package of what
# `cmake --install` installs, with the shared libraries it needs found by dpkg-shlibdeps
# and the packages the program loads at run time named beside them.
set(CPACK_PACKAGE_NAME zephnote)
set(CPACK_PACKAGE_VENDOR "The Zephnote developers")
set(CPACK_PACKAGE_CONTACT "The Zephnote developers <zephnote-developers@users.noreply.zephnote.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notes in a folder of plain-text and Markdown files")
# The extended description, under the summary: CPack indents each line and writes an
# empty line as dpkg's paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zephnote keeps a notebook as an ordinary folder of plain-text and Markdown
notes. Type in the search field and the notes list narrows as you type;
Return opens the note of that name, or creates it. The editor highlights
Markdown, tracks changes with CriticMarkup, expands snippets and keeps an
undo history, beside a live HTML preview.

The package also holds orv-convert, which converts Orvelle Markdown notes
to HTML, EPUB, LaTeX, Beamer, Memoir, OpenDocument, OPML, ITMZ and
TextBundle.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the web engine's helper
# process, the preview's math and code highlighting scripts, and a font for the editor.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6webenginecore6-bin, libjs-katex, libjs-mathjax, libjs-highlight.js, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
