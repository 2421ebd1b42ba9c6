// SPDX-License-Identifier: MIT
#include "processor/converter.h"

#include "processor/engine_state.h"
#include "processor/token_arena.h"

#include <cstdio>
#include <new>

namespace orv {

namespace {

// What a conversion's engine reports: kept for the result and passed on to the sink.
struct Messages {
    const ErrorSink* sink;
    std::string text;

    static void report(void* context, const char* message) {
        auto* m = static_cast<Messages*>(context);
        m->text += message;
        if (*m->sink)
            (*m->sink)(message);
        else
            fputs(message, stderr);
    }
};

} // namespace

Converter::Converter(ErrorSink sink)
    : tokens_(std::make_unique<token_arena>()),
      parser_records_(std::make_unique<parser_record_pool>()), sink_(std::move(sink)) {}

Converter::~Converter() = default;

Output Converter::convert(std::string_view text, uint64_t extensions, unsigned short format,
                          unsigned short language, std::string_view directory) {
    try {
        source_.assign(text);
        DString view{source_.data(), source_.size() + 1, source_.size()};
        Output result = convert_text(&view, extensions, format, language, directory);
        if (source_.capacity() > 2 * source_.size() + 4096) std::string().swap(source_);
        return result;
    } catch (const std::bad_alloc&) {
        return stopped();
    }
}

Output Converter::stopped() {
    // Within the conversion the engine functions answer NULL instead of throwing.
    tokens_->clear();
    std::string().swap(source_);
    static constexpr char kMessage[] = "Out of memory: the conversion was stopped.\n";
    if (sink_)
        sink_(kMessage);
    else
        fputs(kMessage, stderr);
    Output failed;
    failed.message = kMessage;
    return failed;
}

Output Converter::convert(const std::string& text, uint64_t extensions, unsigned short format,
                          unsigned short language, std::string_view directory) {
    // Nothing writes a text that is only read; a foreign source is read into a copy.
    DString view{const_cast<char*>(text.c_str()), text.size() + 1, text.size()};
    try {
        return convert_text(&view, extensions, format, language, directory);
    } catch (const std::bad_alloc&) {
        return stopped();
    }
}

Output Converter::convert(const DString& text, uint64_t extensions, unsigned short format,
                          unsigned short language, std::string_view directory) {
    // Only read, as a std::string is (above).
    DString view{text.text, text.length + 1, text.length};
    try {
        return convert_text(&view, extensions, format, language, directory);
    } catch (const std::bad_alloc&) {
        return stopped();
    }
}

Output Converter::convert_text(DString* text, uint64_t extensions, unsigned short format,
                               unsigned short language, std::string_view directory) {
    Output result;
    Messages messages{&sink_, {}};
    // A foreign source (OPML, ITMZ) is read into the engine's text, which must then
    // be a buffer of its own.
    DStringPtr rewritable;
    if (extensions & (EXT_SOURCE_OPML | EXT_SOURCE_ITMZ)) {
        rewritable = make_d_string();
        if (rewritable) d_string_append_c_array(rewritable.get(), text->text, text->length);
    }
    DString* source = rewritable ? rewritable.get() : text;
    const std::string folder(directory);
    {
        OrvEnginePtr e(orv_engine_create_with_dstring(source, extensions));
        if (!e) {
            result.message = "Out of memory\n";
            Messages::report(&messages, result.message.c_str());
            return result;
        }
        orv_engine_set_language(e.get(), language);
        e->tokens = tokens_.get();
        e->state->errors = {&Messages::report, &messages};
        e->state->parser_records = parser_records_.get();
        e->state->tree_for_one_export = true;
        result.document.reset(orv_engine_convert_to_data(
            e.get(), format, directory.empty() ? nullptr : folder.c_str()));
    } // the engine, and with it every token, is gone
    tokens_->clear();
    if (!result.document) {
        result.message = messages.text.empty() ? "The format cannot be produced\n" : messages.text;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace orv
