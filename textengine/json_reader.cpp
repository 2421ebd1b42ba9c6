// SPDX-License-Identifier: MIT
#include "textengine/json_reader.h"

#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Builds the document value by value, refusing repeated keys and deep nesting.
class StrictKeysBuilder : public nlohmann::json_sax<json> {
public:
    // Complete only once the parse has succeeded. While it runs, the pointers in open_ lead into
    // this tree, so root must not be moved or replaced before the last container closes.
    json root;

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool v) override { return add(json(v)); }
    bool number_integer(number_integer_t v) override { return add(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
    bool string(string_t& v) override { return add(json(std::move(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Keys arrive only inside an object, so open_.back() exists and is one. Returning false stops
    // the whole parse. One key_ is enough for all levels: add() uses it up when the value starts,
    // before a nested object can overwrite it.
    bool key(string_t& k) override {
        if (open_.back()->contains(k)) return false;
        key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Returns the address where the value now lives, which open() keeps so that later values land
    // inside it.
    json* add(json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    // The stored pointers stay valid because a parent gains no further element until its open
    // child has closed; a push_back that moves an array's storage can therefore only move closed
    // children.
    bool open(json container) {
        // Checked before adding: with 2048 containers open, one more is refused, while plain
        // values at that depth still pass.
        if (open_.size() >= kMaxJsonNesting) return false;
        open_.push_back(add(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    std::vector<json*> open_;
    std::string key_;
};

} // namespace

std::optional<json> read_json_leniently(std::string_view text) {
    StrictKeysBuilder builder;
    const bool strict = false; // text after the first value is ignored
    if (!json::sax_parse(text, &builder, json::input_format_t::json, strict)) return std::nullopt;
    return std::move(builder.root);
}
