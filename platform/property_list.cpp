// SPDX-License-Identifier: MIT
#include "platform/property_list.h"

#include "platform/base64.h"

#include <cstdio>

namespace platform {

namespace {

// Builds the whole document in one string. propertyListXML puts the header and the plist element
// around what write appends, and write calls itself for nested values, one tab deeper each time.
// Keys and strings go through escape, which replaces the three characters that have a meaning in
// markup; quotes can stay because no text ends up inside an attribute.
void escape(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

void write(std::string& out, const nlohmann::json& v, int depth) {
    const std::string indent(static_cast<size_t>(depth), '\t');
    switch (v.type()) {
    case nlohmann::json::value_t::object:
        out += indent + "<dict>\n";
        for (auto it = v.begin(); it != v.end(); ++it) {
            // Skipped before the key is written: a key without a value after it would break the
            // key and value pairing of a dict.
            if (it.value().is_null()) continue;
            out += indent + "\t<key>";
            escape(out, it.key());
            out += "</key>\n";
            write(out, it.value(), depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    case nlohmann::json::value_t::array:
        out += indent + "<array>\n";
        for (const auto& item : v)
            if (!item.is_null()) write(out, item, depth + 1);
        out += indent + "</array>\n";
        break;
    case nlohmann::json::value_t::string:
        out += indent + "<string>";
        escape(out, v.get_ref<const std::string&>());
        out += "</string>\n";
        break;
    case nlohmann::json::value_t::boolean: out += indent + (v.get<bool>() ? "<true/>\n" : "<false/>\n"); break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: out += indent + "<integer>" + v.dump() + "</integer>\n"; break;
    case nlohmann::json::value_t::number_float: {
        char text[40];
        // 17 significant digits are enough to read the same double back: 0.5 stays 0.5, while 0.1
        // becomes 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", v.get<double>());
        out += indent + "<real>" + text + "</real>\n";
        break;
    }
    case nlohmann::json::value_t::binary: {
        const auto& b = v.get_binary();
        const std::string encoded = base64Encode(std::vector<uint8_t>(b.begin(), b.end()));
        out += indent + "<data>" + encoded + "</data>\n";
        break;
    }
    // A null gets here only as the outermost value, which leaves the plist element empty.
    default: break;
    }
}

} // namespace

std::string propertyListXML(const nlohmann::json& value) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    write(out, value, 0);
    out += "</plist>\n";
    return out;
}

} // namespace platform
