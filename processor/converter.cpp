// SPDX-License-Identifier: MIT
#include "processor/converter.h"

#include "processor/engine_state.h"
#include "processor/token_arena.h"

#include <cstdio>
#include <new>

namespace orv {

namespace {

// Room for marked terms a converter keeps idle between conversions: 12 MB is what the
// search reserves for a note of 3 MB with a two-letter term (one term for every second
// byte, the most there can be), of which only the pages the terms filled are memory.
// A larger note's room goes back after its conversion, so that one huge note does not
// pin it for the life of the preview.
constexpr size_t kKeptTermBytes = size_t{12} << 20;
// Room for the notes on a text's lines (processor/engine_state.h, line_bits) a converter
// keeps idle between conversions, so that a note converted at every keystroke does not
// grow it again by doublings, each a fresh block and a copy: 12 bytes a stretch of lines,
// a quarter of a million stretches. A note of more goes back after its conversion.
constexpr size_t kKeptLineBytes = size_t{3} << 20;
// A document's size is estimated from the ratio of document to text of the conversion
// before, in the same format, with a sixteenth more and 4 KB for what the edits between
// two keystrokes add. Past 256 MB the doublings find the size: an estimate that far
// off would be a note unlike the one before it.
constexpr size_t kEstimateSlackDivisor = 16;
constexpr size_t kEstimateSlackBytes = 4096;
constexpr size_t kLargestEstimate = size_t{256} << 20;
// A document written with an estimate keeps at most this much room past its text when
// it is handed on (an estimate far above it, or doublings past one below it, leave
// more): the caller holds about the size of its text.
size_t spare_room_kept(size_t document_bytes) {
    return document_bytes / 8 + (size_t{64} << 10);
}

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

// A conversion's large working buffers, kept from one conversion to the next. A note
// converted at every keystroke would otherwise take them afresh each time, and with the
// C library's default settings a block of a few MB is then mapped on request, unmapped
// on free, and all its pages fault in again: a megabyte of uses of one abbreviation
// marks a third of a million terms and writes 9 MB of HTML.
struct Converter::KeptWork {
    marked_terms terms; // none, with the room of the last conversion's (kKeptTermBytes)
    line_bits lines;    // none, with the room of the last conversion's (kKeptLineBytes)
    // The last document: its format, and the bytes of its text and of itself.
    unsigned short format = 0;
    size_t text_bytes = 0;
    size_t document_bytes = 0;

    // Bytes a document of `format` from `bytes` of text is likely to take; 0 for no
    // estimate.
    size_t estimate(unsigned short next_format, size_t bytes) const {
        if (next_format != format || text_bytes == 0 || document_bytes == 0) return 0;
        const double ratio = static_cast<double>(document_bytes) / static_cast<double>(text_bytes);
        const double expected = ratio * static_cast<double>(bytes);
        if (!(expected < static_cast<double>(kLargestEstimate))) return 0;
        const auto n = static_cast<size_t>(expected);
        return n + n / kEstimateSlackDivisor + kEstimateSlackBytes;
    }

    // Lends the terms' room, and the lines', to an engine.
    void lend_terms(orv_engine_state& state) {
        state.marked = std::move(terms);
        state.quiet.lines = std::move(lines);
    }
    // Takes them back, unless they have grown past what is kept.
    void take_back_terms(orv_engine_state& state) {
        terms = std::move(state.marked);
        terms.clear();
        if (terms.reserved_bytes() > kKeptTermBytes) terms.release();
        lines = std::move(state.quiet.lines);
        lines.clear();
        if (lines.reserved_bytes() > kKeptLineBytes) lines.release();
    }
};

Converter::Converter(ErrorSink sink)
    : tokens_(std::make_unique<token_arena>()),
      parser_records_(std::make_unique<parser_record_pool>()),
      kept_(std::make_unique<KeptWork>()), sink_(std::move(sink)) {}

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
        const size_t expected = kept_->estimate(format, source->length);
        e->state->expected_output = expected;
        kept_->lend_terms(*e->state);
        result.document.reset(orv_engine_convert_to_data(
            e.get(), format, directory.empty() ? nullptr : folder.c_str()));
        kept_->take_back_terms(*e->state);
        if (result.document && expected)
            d_string_give_back_room(result.document.get(),
                                    spare_room_kept(result.document->length));
    } // the engine, and with it every token, is gone
    tokens_->clear();
    if (!result.document) {
        result.message = messages.text.empty() ? "The format cannot be produced\n" : messages.text;
        return result;
    }
    kept_->format = format;
    kept_->text_bytes = source->length;
    kept_->document_bytes = result.document->length;
    result.ok = true;
    return result;
}

} // namespace orv
