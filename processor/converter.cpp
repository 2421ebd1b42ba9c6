// SPDX-License-Identifier: MIT
#include "processor/converter.h"

#include "processor/engine_state.h"
#include "processor/output_stream.h"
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

// A document handed on in pieces to the caller's sink, which may refuse one.
struct Streamed {
    const DocumentSink* sink;
    bool refused = false;

    static bool write(void* context, const char* bytes, size_t n) {
        auto* s = static_cast<Streamed*>(context);
        s->refused = !(*s->sink)(std::string_view(bytes, n));
        return !s->refused;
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
    return convert_copy(text, extensions, format, language, directory, nullptr);
}

Output Converter::convert(std::string_view text, const DocumentSink& sink, uint64_t extensions,
                          unsigned short format, unsigned short language,
                          std::string_view directory) {
    return convert_copy(text, extensions, format, language, directory, &sink);
}

Output Converter::convert_copy(std::string_view text, uint64_t extensions, unsigned short format,
                               unsigned short language, std::string_view directory,
                               const DocumentSink* sink) {
    try {
        source_.assign(text);
        DString view{source_.data(), source_.size() + 1, source_.size()};
        Output result = convert_text(&view, extensions, format, language, directory, sink);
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

Output Converter::convert_in_place(const char* text, size_t length, uint64_t extensions,
                                   unsigned short format, unsigned short language,
                                   std::string_view directory, const DocumentSink* sink) {
    // Nothing writes a text that is only read; a foreign source is read into a copy.
    DString view{const_cast<char*>(text), length + 1, length};
    try {
        return convert_text(&view, extensions, format, language, directory, sink);
    } catch (const std::bad_alloc&) {
        return stopped();
    }
}

Output Converter::convert(const std::string& text, uint64_t extensions, unsigned short format,
                          unsigned short language, std::string_view directory) {
    return convert_in_place(text.c_str(), text.size(), extensions, format, language, directory,
                            nullptr);
}

Output Converter::convert(const std::string& text, const DocumentSink& sink, uint64_t extensions,
                          unsigned short format, unsigned short language,
                          std::string_view directory) {
    return convert_in_place(text.c_str(), text.size(), extensions, format, language, directory,
                            &sink);
}

Output Converter::convert(const DString& text, uint64_t extensions, unsigned short format,
                          unsigned short language, std::string_view directory) {
    // Only read, as a std::string is (above).
    return convert_in_place(text.text, text.length, extensions, format, language, directory,
                            nullptr);
}

Output Converter::convert(const DString& text, const DocumentSink& sink, uint64_t extensions,
                          unsigned short format, unsigned short language,
                          std::string_view directory) {
    return convert_in_place(text.text, text.length, extensions, format, language, directory, &sink);
}

Output Converter::convert_text(DString* text, uint64_t extensions, unsigned short format,
                               unsigned short language, std::string_view directory,
                               const DocumentSink* sink) {
    Output result;
    Messages messages{&sink_, {}};
    Streamed streamed_to{sink};
    bool streamed = false;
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
        const size_t expected = sink ? 0 : kept_->estimate(format, source->length);
        e->state->expected_output = expected;
        kept_->lend_terms(*e->state);
        const char* const where = directory.empty() ? nullptr : folder.c_str();
        if (sink) {
            streamed = orv_engine_convert_to_sink(e.get(), format, where,
                                                  {&Streamed::write, &streamed_to});
        } else {
            result.document.reset(orv_engine_convert_to_data(e.get(), format, where));
        }
        kept_->take_back_terms(*e->state);
        if (result.document && expected)
            d_string_give_back_room(result.document.get(),
                                    spare_room_kept(result.document->length));
    } // the engine, and with it every token, is gone
    tokens_->clear();
    if (sink) {
        // A streamed document leaves no size for the next conversion's estimate.
        if (!streamed)
            result.message = streamed_to.refused     ? "The document could not be written\n"
                             : messages.text.empty() ? "The format cannot be produced\n"
                                                     : messages.text;
        result.ok = streamed;
        return result;
    }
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
