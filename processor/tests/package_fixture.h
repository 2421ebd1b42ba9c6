// SPDX-License-Identifier: MIT
// What the package and outline writer checks share: a note's folder in a temporary
// folder, a conversion with the messages it printed, and a strict XML check.
#pragma once

#include "processor/orvelle.h"
#include "processor/tests/temp_folder.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace package_test {

namespace fs = std::filesystem;

// A 1x1 PNG picture.
inline const std::string kPng("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
                              "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
                              "\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0"
                              "\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45"
                              "\x4e\x44\xae\x42\x60\x82",
                              70);

struct Converted {
    std::string bytes; // "<null>" when the conversion returned NULL
    std::string err;   // what it printed on standard error
};

inline Converted convert(const std::string& text, uint64_t extensions, unsigned short format,
                         const char* directory = nullptr, unsigned short language = LANG_ENGLISH) {
    DStringPtr d = make_d_string();
    d_string_append_c_array(d.get(), text.data(), text.size());
    testing::internal::CaptureStderr();
    DStringPtr out(orv_d_string_convert_to_data(d.get(), extensions, format, language, directory));
    Converted c{out ? std::string(d_string_view(out.get())) : "<null>",
                testing::internal::GetCapturedStderr()};
    return c;
}

// The text export a package wraps, as the packager was handed it.
inline std::string exported(const std::string& text, uint64_t extensions, unsigned short format) {
    testing::internal::CaptureStderr();
    CStringPtr out(orv_string_convert(text.c_str(), extensions, format, LANG_ENGLISH));
    testing::internal::GetCapturedStderr();
    std::string s = out ? out.get() : "<null>";
    if (!s.empty() && s.back() == '\n') s.pop_back(); // the newline the string form adds
    return s;
}

// Well-formed XML by libxml2, which reads no DTD and fetches nothing.
inline bool well_formed_xml(std::string_view xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "member.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

inline size_t count_of(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace package_test
