// SPDX-License-Identifier: MIT
// The processor's face for the application and the tools: text in, the document out,
// failures as values with their message. A Converter keeps what its conversions
// reuse (the slabs of its token arena), so a thread that converts many notes keeps
// one; it is used by one thread at a time, and converters on different threads
// share nothing that changes. The engine functions stay underneath for the callers
// that work on a tree.
#pragma once

#include "processor/orvelle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class token_arena;

namespace orv {

// Where a conversion's messages go, one message a call (with its line end).
using ErrorSink = std::function<void(std::string_view message)>;

struct Output {
    bool ok = false;
    std::string text;    // the document, or a package's bytes
    std::string message; // what went wrong (also given to the sink), when !ok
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

  private:
    Output convert_or_throw(std::string_view text, uint64_t extensions, unsigned short format,
                            unsigned short language, std::string_view directory);

    std::unique_ptr<token_arena> tokens_;
    std::string source_; // the text with its terminating NUL, kept for its capacity
    ErrorSink sink_;
};

} // namespace orv
