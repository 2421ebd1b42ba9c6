// SPDX-License-Identifier: MIT
// The OpenDocument text around the writer's body: one style sheet shared by every
// document, the metadata, and the two forms of the document, a flat XML file
// (EXPORT_FODT) and a zip package with its manifest and pictures (EXPORT_ODT).
#pragma once

#include "processor/d_string.h"
#include "processor/zip.h"

#include <string_view>
#include <vector>

struct asset;
struct orv_engine;

// The 35 namespace declarations, one a line, then office:version="1.2" (no line end).
std::string_view opendocument_namespaces();
// The style block: font faces, named styles and notes configurations, automatic
// styles with the two list styles, master styles.
std::string_view opendocument_style_block();

// The "office:meta" element of the engine's metadata, in the order of the note.
DStringPtr opendocument_metadata(const orv_engine* e);
// The members of a package.
DStringPtr opendocument_metadata_file(const orv_engine* e);
DStringPtr opendocument_style();
DStringPtr opendocument_style_file();
DStringPtr opendocument_settings_file();
// Declares every picture of the engine's assets, or only `pictures` when given.
DStringPtr opendocument_manifest_file(const orv_engine* e, unsigned short format,
                                      const std::vector<const asset*>* pictures = nullptr);
void opendocument_document_attr(DString* out);
DStringPtr opendocument_content_file(std::string_view body, unsigned short format);

// Starts `archive` and adds every member but the content and the pictures (the
// manifest declares `pictures`, or every asset when NULL).
void opendocument_core_zip(zip_archive* archive, orv_engine* e, unsigned short format,
                           const std::vector<const asset*>* pictures = nullptr);
// The flat document around `body`.
DStringPtr opendocument_core_flat_create(std::string_view body, const orv_engine* e,
                                         unsigned short format);
// The package around `body`, its pictures read from files named by the engine's
// assets, relative to `directory` (NULL: no picture can be stored). A picture that
// cannot be read is reported, left out of the manifest, and its references keep the
// note's URL: a package naming a member it lacks is refused by office suites. Every
// failure is reported through the engine and the package is still finished; its
// bytes are empty only when the archive itself could not be finished.
DStringPtr opendocument_core_file_create(std::string_view body, orv_engine* e,
                                         const char* directory, unsigned short format);
DStringPtr opendocument_flat_text_create(std::string_view body, orv_engine* e);
DStringPtr opendocument_text_create(std::string_view body, orv_engine* e, const char* directory);
