// SPDX-License-Identifier: MIT
// A document handed on in pieces as it is made, for a conversion whose document goes
// to a file or a stream: it need not hold the whole document, which for a note of
// wide tables or many references runs to ten or twenty bytes a source byte. The writer
// driver hands the output on between tokens (see writer_driver::stream_to); the
// caller hands on the rest when the export is done.
#pragma once

#include "processor/d_string.h"

#include <cstddef>
#include <cstdio>
#include <string>

// Takes one piece of the document; false when it could not be kept (a full disk, a
// closed pipe): the conversion then ends with a failure.
struct output_sink {
    bool (*write)(void* context, const char* bytes, size_t n) = nullptr;
    void* context = nullptr;
};

// A file opened at the first piece written to it, so that a conversion that fails
// before it writes anything leaves no file. Where the path names a regular file or
// nothing yet, the pieces go to a new file beside it that takes its place only once
// all of them were written: a conversion or a write that fails part-way leaves what
// stood at the path as it was. A device or a pipe is written to directly. The first
// failure's errno is kept for the message.
class file_sink {
  public:
    explicit file_sink(const char* path) : path_(path) {}
    ~file_sink();
    file_sink(const file_sink&) = delete;
    file_sink& operator=(const file_sink&) = delete;

    output_sink sink() { return {&file_sink::put, this}; }
    // Writes `n` bytes; false, with nothing more written, once a write failed.
    bool put(const char* bytes, size_t n);
    // Closes the file; true when everything written to it was kept (a full disk shows
    // mostly here, when the C library's buffer is written).
    bool close();
    // The errno of the first failure; 0: none.
    int error() const { return error_; }

  private:
    static bool put(void* context, const char* bytes, size_t n) {
        return static_cast<file_sink*>(context)->put(bytes, n);
    }

    bool open();

    const char* path_;
    FILE* file_ = nullptr;
    // The file written in the path's place until it is closed; empty: the path itself.
    std::string replacement_;
    std::string target_; // the file it then takes the place of
    int error_ = 0;
};

struct orv_engine;

class output_stream {
  public:
    // The most output the writer holds before it hands it on: a piece is then cheap
    // beside the conversion that made it (one write a 64 KiB, against some hundred
    // microseconds of converting), and the buffer stays a small fraction of any note
    // whose document is worth streaming.
    static constexpr size_t kFlushBytes = size_t{64} << 10;
    // The least: 2 KiB. A short note may still write hundreds of kilobytes (a long
    // definition used from every few bytes), and its pieces must stay small beside the
    // note, not the largest piece: a 10 KB note holding a piece of 64 KiB held six
    // times itself for it. A piece of 2 KiB still costs one write against the tens of
    // microseconds of converting it.
    static constexpr size_t kLeastFlushBytes = size_t{2} << 10;
    // The size a conversion of a note of `source_bytes` hands its output on at: a
    // quarter of the note, within the two above. The buffer grows to the power of two
    // past it: 4 KiB for a note of 10 KB, where half the note made it 8 KiB.
    static constexpr size_t flush_bytes_for(size_t source_bytes) {
        const size_t quarter = source_bytes / 4;
        return quarter < kLeastFlushBytes ? kLeastFlushBytes
               : quarter > kFlushBytes    ? kFlushBytes
                                          : quarter;
    }
    // The last bytes written stay behind in the buffer: a rule may take back what was
    // written just before it (an image standing alone takes its paragraph's "<p>").
    static constexpr size_t kKeptTail = 16;

    // `flush_bytes`: see flush_bytes_for; tests hand on at every token.
    output_stream(output_sink sink, size_t flush_bytes)
        : sink_(sink), flush_bytes_(flush_bytes) {}
    output_stream(const output_stream&) = delete;
    output_stream& operator=(const output_stream&) = delete;

    // Hands on all of `out` but its last kKeptTail bytes, which move to its start.
    void flush(DString* out);
    // Hands on the rest of `out`, which is left empty. True when every piece was kept.
    bool finish(DString* out);
    // How much output the writer holds before it hands it on.
    size_t flush_bytes() const { return flush_bytes_; }
    // Bytes handed on so far (the offset of `out`'s first byte in the document).
    size_t handed_on() const { return handed_on_; }
    // Whether a piece could not be kept; the pieces after it are dropped.
    bool failed() const { return failed_; }

  private:
    void hand_on(const char* bytes, size_t n);

    output_sink sink_;
    size_t flush_bytes_;
    size_t handed_on_ = 0;
    bool failed_ = false;
};

// The engine's text converted to `format` (an export_format) and handed to `sink`:
// the bytes orv_engine_convert_to_data gives, a text's in pieces as they are written,
// a package's whole. False when the format cannot be produced, memory ran out (the
// pieces handed on so far are then all there is) or the sink refused a piece.
// `flush_bytes`: see output_stream; 0: output_stream::flush_bytes_for the engine's text.
bool orv_engine_convert_to_sink(orv_engine* e, unsigned short format, const char* directory,
                                output_sink sink, size_t flush_bytes = 0);
