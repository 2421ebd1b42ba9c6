// SPDX-License-Identifier: MIT
// The OpenDocument text around the writer's body: metadata, the members of a
// package and the flat document.
#include "processor/opendocument.h"

#include "processor/asset.h"
#include "processor/engine_state.h"
#include "processor/file.h"
#include "processor/meta.h"
#include "processor/orvelle.h"
#include "processor/package_files.h"
#include "processor/stack.h"
#include "processor/writer_opendocument.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>


namespace {

// Wraps the writer's finished body in the rest of an OpenDocument text, either as one flat XML
// file or as a zip package. The flat form joins the style block, metadata and body in a single
// string. The package form reads the pictures first, lets opendocument_core_zip start the archive
// and add the fixed members, then adds the content and the pictures and finalizes the archive. The
// set of pictures that could be read drives the manifest, the references in the body and the
// members stored, so that the three agree. The body is taken as XML and is not escaped again.
inline void put(DString* out, std::string_view s) {
    d_string_append_c_array(out, s.data(), s.size());
}

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.text";

// Metadata keys that steer an export and are no property of the document.
constexpr std::string_view kSilentKeys[] = {
    "baseheaderlevel",  "bibliostyle",     "bibtex",          "css",
    "htmlfooter",       "htmlheader",      "htmlheaderlevel", "language",
    "latexbegin",       "latexconfig",     "latexfooter",     "latexheader",
    "latexheaderlevel", "latexinput",      "latexleader",     "latexmode",
    "orvfooter",        "orvheader",       "quoteslanguage",  "transcludebase",
    "xhtmlheader",      "xhtmlheaderlevel"};

// Compares whole keys, byte for byte, so a key in another case or spelling is not silenced and
// ends up as a user-defined property.
bool is_silent(std::string_view key) {
    for (std::string_view k : kSilentKeys)
        if (k == key) return true;
    return false;
}

// One element of metadata. The meta file declares no text namespace, so values are
// written without elements (a tab stays a tab).
void meta_element(DString* out, std::string_view open, std::string_view value,
                  std::string_view close) {
    put(out, open);
    odf_put_text(out, value);
    put(out, close);
}

void report(orv_engine* e, const char* message) {
    // The message goes through "%s" so that a percent sign in it is not read as a format. Without
    // an engine state to collect it, it goes to stderr.
    if (e && e->state)
        e->state->report("%s", message);
    else
        fputs(message, stderr);
}

void add_or_report(zip_archive* archive, orv_engine* e, const char* name, std::string_view bytes,
                   int level, const char* message) {
    // A failure is reported but not returned: the callers go on with the next member.
    if (!zip_add_member(archive, name, bytes.data(), bytes.size(), level)) report(e, message);
}

} // namespace

DStringPtr opendocument_metadata(const orv_engine* e) {
    DStringPtr out = make_d_string();
    put(out.get(), "<office:meta>\n");
    stack* entries = e ? e->metadata_stack : nullptr;
    std::unordered_set<std::string_view> seen; // the first entry of a key wins
    for (size_t i = 0; entries && i < entries->size; ++i) {
        const meta* m = static_cast<const meta*>(stack_peek_index(entries, i));
        // The tests run in this order so that null and empty keys never reach the set. The
        // insertion fails for a key seen before, so with two "title" entries the first is written
        // and the second dropped. The set holds views into the entries' own keys, which must stay
        // in place during the loop.
        if (!m || !m->key || !*m->key || !seen.insert(m->key).second) continue;
        const std::string_view key = m->key;
        const std::string_view value = m->value ? m->value : "";
        if (key == "author")
            meta_element(out.get(), "\t<dc:creator>", value, "</dc:creator>\n");
        else if (key == "title")
            meta_element(out.get(), "\t<dc:title>", value, "</dc:title>\n");
        else if (key == "odfheader")
            odf_put_text(out.get(), value);
        else if (!is_silent(key)) {
            // The key is free text from the document, so it becomes an attribute value, with
            // quotes and line ends escaped, and not an element name.
            put(out.get(), "\t<meta:user-defined meta:name=\"");
            odf_put_attribute(out.get(), key);
            put(out.get(), "\">");
            odf_put_text(out.get(), value);
            put(out.get(), "</meta:user-defined>\n");
        }
    }
    put(out.get(), "</office:meta>");
    return out;
}

DStringPtr opendocument_metadata_file(const orv_engine* e) {
    DStringPtr out = make_d_string();
    put(out.get(), kXmlDeclaration);
    put(out.get(),
        "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
        "xmlns:ooo=\"http://openoffice.org/2004/office\" "
        "xmlns:grddl=\"http://www.w3.org/2003/g/data-view#\" office:version=\"1.2\">\n");
    DStringPtr meta = opendocument_metadata(e);
    put(out.get(), d_string_view(meta.get()));
    put(out.get(), "\n</office:document-meta>");
    return out;
}

DStringPtr opendocument_style() {
    DStringPtr out = make_d_string();
    put(out.get(), opendocument_style_block());
    return out;
}

void opendocument_document_attr(DString* out) {
    // The text ends inside the start tag, after the last attribute, so a caller can add attributes
    // of its own, as the flat document does, and has to write the closing bracket.
    put(out, opendocument_namespaces());
}

DStringPtr opendocument_style_file() {
    DStringPtr out = make_d_string();
    put(out.get(), kXmlDeclaration);
    put(out.get(), "<office:document-styles ");
    opendocument_document_attr(out.get());
    put(out.get(), ">\n");
    put(out.get(), opendocument_style_block());
    put(out.get(), "\n</office:document-styles>");
    return out;
}

DStringPtr opendocument_settings_file() {
    DStringPtr out = make_d_string();
    put(out.get(), "<?xml version=\"1.0\" encoding=\"utf-8\"?> <office:document-settings "
                   "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                   "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" "
                   "xmlns:ooo=\"http://openoffice.org/2004/office\" office:version=\"1.2\"> "
                   "<office:settings></office:settings></office:document-settings>");
    return out;
}

DStringPtr opendocument_manifest_file(const orv_engine* e, unsigned short format,
                                      const std::vector<const asset*>* pictures) {
    DStringPtr out = make_d_string();
    put(out.get(), kXmlDeclaration);
    put(out.get(), "<manifest:manifest "
                   "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                   "manifest:version=\"1.2\">\n");
    // The "/" entry gives the media type of the package as a whole, the same string as in the
    // mimetype member.
    if (format == EXPORT_ODT)
        put(out.get(), "\t<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
                       "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n");
    // These names must match the members added to the archive. content.xml is declared here
    // although opendocument_core_zip does not add it: its caller has to.
    for (std::string_view member : {"content.xml", "styles.xml", "settings.xml", "meta.xml"}) {
        put(out.get(), "\t<manifest:file-entry manifest:full-path=\"");
        put(out.get(), member);
        put(out.get(), "\" manifest:media-type=\"text/xml\"/>\n");
    }
    // Declared outside the if because `pictures` is pointed at it below and is read until the end
    // of the function.
    std::vector<const asset*> all;
    // Null and an empty list differ: null declares every asset of the engine, an empty list
    // declares no picture at all.
    if (!pictures) {
        for (const asset* a = e ? e->asset_hash : nullptr; a; a = a->next)
            all.push_back(a);
        pictures = &all;
    }
    if (!pictures->empty())
        put(out.get(), "\t<manifest:file-entry manifest:full-path=\"Pictures/\" "
                       "manifest:media-type=\"\"/>\n");
    for (const asset* a : *pictures) {
        put(out.get(), "\t<manifest:file-entry manifest:full-path=\"Pictures/");
        // The name is escaped for the attribute here, while the archive member gets the plain
        // asset_path; a parser reading the manifest arrives at the same name.
        odf_put_attribute(out.get(), a->asset_path ? a->asset_path : "");
        put(out.get(), "\" manifest:media-type=\"image/png\"/>\n");
    }
    put(out.get(), "\n</manifest:manifest>");
    return out;
}

DStringPtr opendocument_content_file(std::string_view body, unsigned short format) {
    DStringPtr out = make_d_string();
    put(out.get(), kXmlDeclaration);
    put(out.get(), "<office:document-content ");
    opendocument_document_attr(out.get());
    put(out.get(), ">\n");
    put(out.get(), opendocument_style_block());
    put(out.get(), "<office:body>\n");
    // For a package the office:text element is added here; for another format the body goes
    // straight into office:body.
    if (format == EXPORT_ODT) {
        put(out.get(), "<office:text>\n");
        put(out.get(), body);
        put(out.get(), "\n</office:text>");
    } else {
        put(out.get(), body);
    }
    put(out.get(), "\n</office:body>\n</office:document-content>\n");
    return out;
}

DStringPtr opendocument_core_flat_create(std::string_view body, const orv_engine* e,
                                         unsigned short) {
    DStringPtr out = make_d_string();
    put(out.get(), kXmlDeclaration);
    put(out.get(), "<office:document ");
    opendocument_document_attr(out.get());
    // A flat file has no mimetype member, so the document type is given as an attribute of the
    // root element.
    put(out.get(), "\noffice:mimetype=\"application/vnd.oasis.opendocument.text\">\n");
    put(out.get(), opendocument_style_block());
    DStringPtr meta = opendocument_metadata(e);
    put(out.get(), d_string_view(meta.get()));
    put(out.get(), "\n<office:body>\n<office:text>\n");
    put(out.get(), body);
    put(out.get(), "\n</office:text>\n</office:body>\n</office:document>\n");
    return out;
}

void opendocument_core_zip(zip_archive* archive, orv_engine* e, unsigned short format,
                           const std::vector<const asset*>* pictures) {
    orv_engine* engine = e;
    // Errors of the archive go to the engine's own list when there is one. The archive is left
    // open at the end of this function, so the caller can add members and must finalize it.
    zip_new_archive(archive, e && e->state ? &e->state->errors : nullptr);
    // The mimetype member has to come first and uncompressed, so that a program can recognize the
    // file type from bytes near the start of the package without unpacking it. Adding anything
    // before it, or compressing it, would break that.
    add_or_report(archive, engine, "mimetype", kMimetype, kZipLevelStored,
                  "Error adding mimetype to zip.\n");
    DStringPtr meta = opendocument_metadata_file(e);
    add_or_report(archive, engine, "meta.xml", d_string_view(meta.get()), kZipLevelBest,
                  "Error adding metadata to zip.\n");
    DStringPtr styles = opendocument_style_file();
    add_or_report(archive, engine, "styles.xml", d_string_view(styles.get()), kZipLevelBest,
                  "Error adding styles to zip.\n");
    DStringPtr settings = opendocument_settings_file();
    add_or_report(archive, engine, "settings.xml", d_string_view(settings.get()), kZipLevelBest,
                  "Error adding settings to zip.\n");
    add_or_report(archive, engine, "META-INF/", {}, kZipLevelStored,
                  "Error adding directory to zip.\n");
    add_or_report(archive, engine, "Pictures/", {}, kZipLevelStored,
                  "Error adding directory to zip.\n");
    // The list is passed on as it came, so null here still means every asset.
    DStringPtr manifest = opendocument_manifest_file(e, format, pictures);
    add_or_report(archive, engine, "META-INF/manifest.xml", d_string_view(manifest.get()),
                  kZipLevelBest, "Error adding manifest to zip.\n");
}

namespace {

// A picture of the package: the asset and its bytes, empty when it could not be read.
struct picture {
    const asset* a;
    // Emptiness is the only mark of a missing picture, so a file of zero bytes counts as missing
    // too.
    std::string bytes;
};

// Whether a URL starts with a scheme ("http:", "file:").
bool has_scheme(std::string_view url) {
    size_t i = 0;
    while (i < url.size() && (isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return i > 0 && i < url.size() && url[i] == ':' && isalpha(static_cast<unsigned char>(url[0]));
}

// The body with the references to pictures that are not in the package turned back
// into their URLs: an office suite refuses a package whose content names a member that
// is not there. One pass over the body, whatever the number of pictures.
std::string body_without_missing(std::string_view body, const std::vector<picture>& pictures) {
    // The keys are views of the assets' stored names, so the assets must outlive the map. Looking
    // names up here is what keeps the work to one pass over the body.
    std::unordered_map<std::string_view, std::string> outside; // stored name -> reference
    for (const picture& p : pictures) {
        // Skips pictures that were read, whose references stay, and assets with no stored name,
        // which no reference could be matched to.
        if (!p.bytes.empty() || !p.a->asset_path || !*p.a->asset_path) continue;
        const std::string_view url = p.a->url ? p.a->url : "";
        DStringPtr reference = make_d_string();
        // A relative reference inside a package names a member; "../" leaves it.
        if (!url.empty() && url.front() != '/' && !has_scheme(url)) put(reference.get(), "../");
        odf_put_attribute(reference.get(), url);
        outside.emplace(p.a->asset_path, std::string(d_string_view(reference.get())));
    }
    constexpr std::string_view kPackaged = "xlink:href=\"Pictures/";
    std::string text;
    text.reserve(body.size());
    // Everything before this index has been written to `text`. References that stay are not copied
    // on their own; they go along with the next append.
    size_t copied = 0;
    for (size_t at = body.find(kPackaged); at != std::string_view::npos;
         at = body.find(kPackaged, at + kPackaged.size())) {
        const size_t name = at + kPackaged.size();
        const size_t end = body.find('"', name);
        // No closing quote means no whole reference can follow, and the append after the loop
        // copies the rest unchanged.
        if (end == std::string_view::npos) break;
        const auto found = outside.find(body.substr(name, end - name));
        if (found == outside.end()) continue;
        text.append(body.substr(copied, at - copied));
        text.append("xlink:href=\"");
        text.append(found->second);
        // With "x.png" missing and its URL "a.png", xlink:href="Pictures/x.png" becomes
        // xlink:href="../a.png": the attribute name and opening quote are written anew, and
        // copying resumes at the old closing quote.
        copied = end; // the closing quote stays
    }
    text.append(body.substr(copied));
    return text;
}

} // namespace

DStringPtr opendocument_core_file_create(std::string_view body, orv_engine* e,
                                         const char* directory, unsigned short format) {
    // The pictures are read first: only those read are declared and referenced.
    std::vector<picture> pictures;
    bool missing = false;
    // What is left of the limit for all pictures together. Each read may take at most this or the
    // limit for one file, whichever is smaller, so after large pictures a later one can fail
    // although it is small enough on its own.
    uint64_t room = kMaxPackagedFiles;
    for (const asset* a = e ? e->asset_hash : nullptr; a; a = a->next) {
        picture p{a, {}};
        const char* url = a->url ? a->url : "";
        // Without a directory nothing is read, so every picture counts as missing and is reported
        // below.
        if (directory) {
            if (read_file_in_folder(directory, url, std::min(room, kMaxPackagedFile), p.bytes) !=
                asset_file_read::read)
                p.bytes.clear();
            room -= p.bytes.size();
        }
        if (p.bytes.empty()) {
            missing = true;
            if (e && e->state) e->state->report("Unable to store '%s' in OpenDocument\n", url);
        }
        // Missing pictures are kept in the list too, because body_without_missing needs their
        // names and URLs.
        pictures.push_back(std::move(p));
    }

    // Holds pointers to the assets, not to the entries of `pictures`, in the order in which the
    // pictures are added further down.
    std::vector<const asset*> stored;
    for (const picture& p : pictures)
        if (!p.bytes.empty()) stored.push_back(p.a);
    zip_archive archive;
    // The list is passed even when it is empty. Null would make the manifest declare every asset,
    // including those that could not be read.
    opendocument_core_zip(&archive, e, format, &stored);
    // The body is copied only when a reference has to change. `kept` must live until the content
    // has been built, since the content function gets just a view of it.
    const std::string kept = missing ? body_without_missing(body, pictures) : std::string();
    DStringPtr content = opendocument_content_file(missing ? kept : body, format);
    // Supplies the member that the manifest, already in the archive, declares.
    add_or_report(&archive, e, "content.xml", d_string_view(content.get()), kZipLevelBest,
                  "Error adding content.xml to zip.\n");

    for (const picture& p : pictures) {
        if (p.bytes.empty()) continue;
        // Must give the same name as the manifest entry and the references in the body,
        // "Pictures/" followed by asset_path.
        const std::string member =
            std::string("Pictures/") + (p.a->asset_path ? p.a->asset_path : "");
        if (!zip_add_member(&archive, member.c_str(), p.bytes.data(), p.bytes.size(),
                            kZipLevelBest) &&
            e && e->state)
            e->state->report("Error adding asset '%s' to zip.\n", member.c_str());
    }

    DStringPtr out = make_d_string();
    // The central directory of a zip is written last, so no member can be added after this call.
    if (!zip_finalize_archive(&archive, out.get())) report(e, "Error finalizing zip archive.\n");
    return out;
}

DStringPtr opendocument_flat_text_create(std::string_view body, orv_engine* e) {
    // The flat form reads no picture files and takes no directory; the body is used with its
    // references as they are.
    return opendocument_core_flat_create(body, e, EXPORT_FODT);
}

DStringPtr opendocument_text_create(std::string_view body, orv_engine* e, const char* directory) {
    return opendocument_core_file_create(body, e, directory, EXPORT_ODT);
}
