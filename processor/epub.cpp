// SPDX-License-Identifier: MIT
#include "processor/epub.h"

#include "processor/asset.h"
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/meta.h"
#include "processor/orvelle.h"
#include "processor/package_files.h"
#include "processor/uuid.h"
#include "processor/writer.h"
#include "processor/writer_html.h"
#include "processor/zip.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kMimetype[] = "application/epub+zip";

constexpr char kContainer[] =
    "<?xml version=\"1.0\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n"
    "<rootfile full-path=\"OEBPS/main.opf\" media-type=\"application/oebps-package+xml\" />\n"
    "</rootfiles>\n"
    "</container>\n";

void put(DString* out, const char* text) {
    d_string_append(out, text);
}

// Note text inside XML: "&", "<", ">" and the double quote as references.
void escaped(DString* out, const char* text) {
    orv_print_string_html(out, text, nullptr, false);
}

// The value of a metadata key of the note, or NULL.
const char* metadata_value(scratch_pad* scratch, const char* key) {
    meta* const* m = scratch->metadata_table.find(key);
    return m && *m ? (*m)->value : nullptr;
}

const char* language_code(unsigned short language) {
    switch (language) {
    case LANG_SPANISH:
        return "es";
    case LANG_GERMAN:
        return "de";
    case LANG_FRENCH:
        return "fr";
    case LANG_DUTCH:
        return "nl";
    case LANG_SWEDISH:
        return "sv";
    case LANG_HEBREW:
        return "he";
    default:
        return "en";
    }
}

char* copy_of(const char* text) {
    return strdup(text);
}

bool starts_with(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
    return true;
}

// The media type of a packaged file: pictures by their first bytes (stored names
// have no extension, and a note's file name may say nothing), style sheets by the
// URL that named them.
const char* media_type_of(std::string_view url, std::string_view bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
    if (starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    if (ends_with_ignoring_case(url, ".svg")) return "image/svg+xml";
    if (ends_with_ignoring_case(url, ".css")) return "text/css";
    if (bytes.substr(0, 1024).find("<svg") != std::string_view::npos) return "image/svg+xml";
    return "application/octet-stream";
}

// The current time in UTC, as EPUB wants the package's modification time.
void put_now_utc(DString* out) {
    const time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    put(out, stamp);
}

// With random labels, the body drew one label for each header without a manual
// label, in order: header i got the label drawn when the counter stood at the
// number of such headers before it.
void note_label_counters(const char* source, scratch_pad* scratch) {
    scratch->toc_label_counters.clear();
    if (!(scratch->extensions & EXT_RANDOM_LABELS)) return;
    stack* headers = scratch->header_list;
    int counter = 0;
    for (size_t i = 0; headers && i < headers->size; ++i) {
        scratch->toc_label_counters.push_back(counter);
        if (!find_manual_label(static_cast<const token*>(stack_peek_index(headers, i)), source))
            ++counter;
    }
}

// A header's content as the content document writes it, less its links and
// pictures: an entry is itself a link, which may hold no other, and the navigation
// may only lead into the book.
void put_entry_text(DString* out, const char* source, token* header, scratch_pad* scratch) {
    DStringPtr html = make_d_string();
    orv_export_token_tree_html(html.get(), source, header->child, scratch);
    const std::string_view text = d_string_view(html.get());
    const auto is_dropped = [](std::string_view tag) {
        for (std::string_view name : {"<a ", "<a>", "</a>", "<img ", "<img/"})
            if (tag.substr(0, name.size()) == name) return true;
        return false;
    };
    size_t from = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const size_t end = text.find('>', at);
        if (end == std::string_view::npos || !is_dropped(text.substr(at))) continue;
        d_string_append_c_array(out, text.data() + from, at - from);
        from = end + 1;
        at = end;
    }
    d_string_append_c_array(out, text.data() + from, text.size() - from);
}

token* header_at(const scratch_pad* scratch, int i) {
    return static_cast<token*>(stack_peek_index(scratch->header_list, static_cast<size_t>(i)));
}

} // namespace

char* epub_mimetype() {
    return copy_of(kMimetype);
}

char* epub_container_xml() {
    return copy_of(kContainer);
}

char* epub_package_document(scratch_pad* scratch) {
    return epub_package_document(scratch, {});
}

char* epub_package_document(scratch_pad* scratch, const std::vector<epub_item>& files) {
    if (!scratch) return nullptr;
    DStringPtr out = make_d_string();
    put(out.get(), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
                   "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                   "unique-identifier=\"pub-id\">\n"
                   "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                   "<dc:identifier id=\"pub-id\">urn:uuid:");
    if (const char* id = metadata_value(scratch, "uuid")) {
        escaped(out.get(), id);
    } else {
        // Each book its own identifier: the engine's generator starts alike for
        // every note, and two books that share one are taken for the same book.
        orv_random unpredictable;
        unpredictable.seed(std::random_device{}());
        CStringPtr fresh(uuid_new(unpredictable));
        if (fresh) put(out.get(), fresh.get());
    }
    put(out.get(), "</dc:identifier>\n<dc:title>");
    const char* title = metadata_value(scratch, "title");
    if (title)
        escaped(out.get(), title);
    else
        put(out.get(), "Untitled");
    put(out.get(), "</dc:title>\n");
    if (const char* author = metadata_value(scratch, "author")) {
        put(out.get(), "<dc:creator>");
        escaped(out.get(), author);
        put(out.get(), "</dc:creator>\n");
    }
    put(out.get(), "<dc:language>");
    if (const char* language = metadata_value(scratch, "language"))
        escaped(out.get(), language);
    else
        put(out.get(), language_code(scratch->language));
    put(out.get(), "</dc:language>\n");
    // The note's date is when it was written; EPUB's modification time must be a full
    // UTC time, and is the package's.
    if (const char* date = metadata_value(scratch, "date")) {
        put(out.get(), "<dc:date>");
        escaped(out.get(), date);
        put(out.get(), "</dc:date>\n");
    }
    put(out.get(), "<meta property=\"dcterms:modified\">");
    put_now_utc(out.get());
    put(out.get(),
        "</meta>\n"
        "</metadata>\n"
        "<manifest>\n"
        "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
        "media-type=\"application/xhtml+xml\"/>\n"
        "<item id=\"main\" href=\"main.xhtml\" media-type=\"application/xhtml+xml\"/>\n");
    // A reading system shows only what the manifest declares.
    int number = 0;
    for (const epub_item& file : files) {
        d_string_append_printf(out.get(), "<item id=\"asset%d\" href=\"", ++number);
        escaped(out.get(), file.href.c_str());
        put(out.get(), "\" media-type=\"");
        put(out.get(), file.media_type);
        put(out.get(), "\"/>\n");
    }
    put(out.get(), "</manifest>\n"
                   "<spine>\n"
                   "<itemref idref=\"main\"/>"
                   "</spine>\n"
                   "</package>\n");
    return d_string_free(out.release(), false);
}

void epub_export_nav_entry(DString* out, const char* source, scratch_pad* scratch,
                           int* header_index, short min_level) {
    if (!out || !source || !scratch || !header_index) return;
    put(out, "\n<ol>\n");
    const int count = scratch->header_list ? static_cast<int>(scratch->header_list->size) : 0;
    int i = *header_index;
    while (i < count) {
        token* h = header_at(scratch, i);
        const short level = raw_level_for_header(h);
        if (level < min_level) {
            --i; // the caller's list goes on with this header
            break;
        }
        const auto at = static_cast<size_t>(i);
        scratch->label_counter =
            at < scratch->toc_label_counters.size() ? scratch->toc_label_counters[at] : i;
        label_text label(header_label(source, h, scratch));
        put(out, "<li><a href=\"main.xhtml#");
        if (label) escaped(out, label.get());
        put(out, "\">");
        put_entry_text(out, source, h, scratch);
        put(out, "</a>");
        // Levels run from 1 to 6, so lists nest at most six deep.
        if (i + 1 < count && raw_level_for_header(header_at(scratch, i + 1)) > level) {
            ++i;
            epub_export_nav_entry(out, source, scratch, &i, static_cast<short>(level + 1));
        }
        put(out, "</li>\n");
        ++i;
    }
    put(out, "</ol>\n");
    *header_index = i;
}

void epub_export_nav(DString* out, orv_engine* e, scratch_pad* scratch) {
    if (!out || !e || !e->source || !scratch) return;
    const int saved = scratch->label_counter;
    note_label_counters(e->source->text, scratch);
    int index = 0;
    if (scratch->header_list && scratch->header_list->size) {
        epub_export_nav_entry(out, e->source->text, scratch, &index, 0);
    } else {
        // The navigation needs one entry at least: without headers, the document.
        put(out, "\n<ol>\n<li><a href=\"main.xhtml\">");
        if (const char* title = metadata_value(scratch, "title"))
            escaped(out, title);
        else
            put(out, "Untitled");
        put(out, "</a></li>\n</ol>\n");
    }
    scratch->label_counter = saved;
}

char* epub_nav(orv_engine* e, scratch_pad* scratch) {
    if (!e || !scratch) return nullptr;
    DStringPtr out = make_d_string();
    put(out.get(), "<!DOCTYPE html>\n"
                   "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                   "xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
                   "<head>\n"
                   "<title>");
    if (const char* title = metadata_value(scratch, "title"))
        escaped(out.get(), title);
    else
        put(out.get(), "Untitled");
    put(out.get(), "</title>\n"
                   "</head>\n"
                   "<body>\n"
                   "<nav epub:type=\"toc\">\n"
                   "<h2>Table of Contents</h2>\n");
    epub_export_nav(out.get(), e, scratch);
    put(out.get(), "</nav>\n"
                   "</body>\n"
                   "</html>\n");
    return d_string_free(out.release(), false);
}

DString* epub_create(DString* xhtml, orv_engine* e, const char* directory) {
    if (!xhtml || !e) return nullptr;
    DStringPtr result = make_d_string();
    ScratchPadPtr scratch(scratch_pad_new(e, EXPORT_EPUB));
    if (!result || !scratch) return nullptr;
    // Labels drawn here must equal the ids the export wrote into main.xhtml.
    scratch->label_seed = static_cast<int>(e->random_seed_base_labels);

    // The files are read first: the package document declares each one.
    struct File {
        std::string name;
        std::string bytes;
    };
    std::vector<File> files;
    std::vector<epub_item> items;
    for_each_asset_file(
        e, directory,
        [&](const asset& a, std::string_view bytes) {
            files.push_back({std::string("OEBPS/assets/") + a.asset_path, std::string(bytes)});
            items.push_back({std::string("assets/") + a.asset_path, media_type_of(a.url, bytes)});
        },
        [&](const asset& a) { e->state->report("Unable to store '%s' in EPUB\n", a.url); });

    zip_archive archive;
    zip_new_archive(&archive, &e->state->errors);
    const auto add = [&](const char* name, std::string_view bytes, int level) {
        if (!zip_add_member(&archive, name, bytes.data(), bytes.size(), level))
            e->state->report("Error adding asset to zip.\n");
    };
    CStringPtr package(epub_package_document(scratch.get(), items));
    CStringPtr nav(epub_nav(e, scratch.get()));
    add("mimetype", kMimetype, kZipLevelStored);
    add("OEBPS/", {}, kZipLevelStored);
    add("META-INF/", {}, kZipLevelStored);
    add("META-INF/container.xml", kContainer, kZipLevelBest);
    add("OEBPS/main.opf", package ? package.get() : "", kZipLevelBest);
    add("OEBPS/nav.xhtml", nav ? nav.get() : "", kZipLevelBest);
    add("OEBPS/main.xhtml", d_string_view(xhtml), kZipLevelBest);
    for (const File& file : files)
        add(file.name.c_str(), file.bytes, kZipLevelBest);
    scratch.reset();

    if (!zip_finalize_archive(&archive, result.get()))
        e->state->report("Error finalizing zip archive.\n");
    return result.release();
}

bool epub_write_wrapper(const char* path, DString* xhtml, orv_engine* e, const char* directory) {
    if (!path || !e) return false;
    DStringPtr package(epub_create(xhtml, e, directory));
    return package && write_package_bytes(path, package.get(), e);
}
