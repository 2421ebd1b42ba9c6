// SPDX-License-Identifier: MIT
// The processor's face for the application and the tools: text in, the document out,
// failures as values with their message. A Converter keeps what its conversions
// reuse (the slabs of its token arena, the terms the automatic search marks, the
// size its last document reached), so a thread that converts many notes keeps one;
// it is used by one thread at a time, and converters on different threads share
// nothing that changes. The document it hands out is the caller's own: the
// converter keeps none of its memory. The engine functions stay underneath for the callers
// that work on a tree.
#pragma once

#include "processor/orvelle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class token_arena;
struct parser_record_pool;

namespace orv {

// Where a conversion's messages go, one message a call (with its line end).
using ErrorSink = std::function<void(std::string_view message)>;
// Takes one piece of a document handed on as it is made (a file, a pipe); false when
// the piece could not be kept, which ends the conversion with a failure.
using DocumentSink = std::function<bool(std::string_view piece)>;

struct Output {
    bool ok = false;
    DStringPtr document; // the document, or a package's bytes; NULL when !ok
    std::string message; // what went wrong (also given to the sink), when !ok

    std::string_view text() const {
        return document ? std::string_view(document->text, document->length) : std::string_view();
    }
};

class Converter {
  public:
    // Messages go to `sink`; without one, to standard error.
    explicit Converter(ErrorSink sink = nullptr);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // `text` converted to `format` (an export_format), with the extension bits and
    // language of an engine. `directory` is where a package finds the note's images.
    Output convert(std::string_view text, uint64_t extensions, unsigned short format,
                   unsigned short language = LANG_ENGLISH, std::string_view directory = {});
    // The same for a text that ends in a NUL already, which is then read in place.
    Output convert(const std::string& text, uint64_t extensions, unsigned short format,
                   unsigned short language = LANG_ENGLISH, std::string_view directory = {});
    // The same for a string buffer (a transcluded note, say), whose text always ends in
    // a NUL: read in place too, where a view would be copied first, a second text of the
    // note's size held for the whole conversion.
    Output convert(const DString& text, uint64_t extensions, unsigned short format,
                   unsigned short language = LANG_ENGLISH, std::string_view directory = {});
    Output convert(const char* text, uint64_t extensions, unsigned short format,
                   unsigned short language = LANG_ENGLISH, std::string_view directory = {}) {
        return convert(std::string_view(text ? text : ""), extensions, format, language,
                       directory);
    }

    // The same conversions with the document handed to `sink` in pieces as it is made,
    // for a caller that writes it out: the conversion then holds a piece of a text's
    // document at a time, not the whole (a package is made whole and handed on so).
    // The result carries no document; the pieces are the bytes convert gives. A
    // conversion that fails after handing on pieces has handed on only part of it.
    Output convert(std::string_view text, const DocumentSink& sink, uint64_t extensions,
                   unsigned short format, unsigned short language = LANG_ENGLISH,
                   std::string_view directory = {});
    Output convert(const std::string& text, const DocumentSink& sink, uint64_t extensions,
                   unsigned short format, unsigned short language = LANG_ENGLISH,
                   std::string_view directory = {});
    Output convert(const DString& text, const DocumentSink& sink, uint64_t extensions,
                   unsigned short format, unsigned short language = LANG_ENGLISH,
                   std::string_view directory = {});

  private:
    // `sink`: where the document goes in pieces; NULL: into the result.
    Output convert_text(DString* text, uint64_t extensions, unsigned short format,
                        unsigned short language, std::string_view directory,
                        const DocumentSink* sink = nullptr);
    // A text read in place (a std::string's or a buffer's, which end in a NUL).
    Output convert_in_place(const char* text, size_t length, uint64_t extensions,
                            unsigned short format, unsigned short language,
                            std::string_view directory, const DocumentSink* sink);
    // A text copied first, to end it in a NUL.
    Output convert_copy(std::string_view text, uint64_t extensions, unsigned short format,
                        unsigned short language, std::string_view directory,
                        const DocumentSink* sink);
    // The result when copying a text in or a document out ran out of memory.
    Output stopped();

    struct KeptWork; // what one conversion leaves for the next (converter.cpp)

    std::unique_ptr<token_arena> tokens_;
    std::unique_ptr<parser_record_pool> parser_records_;
    std::unique_ptr<KeptWork> kept_;
    std::string source_; // the text with its terminating NUL, kept for its capacity
    ErrorSink sink_;
};

} // namespace orv
