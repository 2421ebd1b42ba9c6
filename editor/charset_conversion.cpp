// SPDX-License-Identifier: MIT
#include "editor/charset_conversion.h"

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <type_traits>

namespace charset {

namespace {

// The detector reads this much of a note; its statistics settle long before.
constexpr size_t kDetectorSampleBytes = 64 * 1024;

// The deleters here free library handles on the early returns below. A unique_ptr skips its
// deleter when it holds null, so a handle that failed to open is not passed to the close function.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};
struct SecondDetectorCloser {
    void operator()(uchardet_t d) const { uchardet_delete(d); }
};

} // namespace

// The conversion goes through UTF-16, because the checks for NUL and a swapped byte-order mark are
// made on those units before UTF-8 is written. Empty input succeeds before the name is looked at,
// so even an unknown character set gives an empty string.
std::optional<std::string> toUtf8(std::string_view bytes, const char* charsetName) {
    if (bytes.empty()) return std::string();
    // ICU takes lengths as int32_t. The bound also leaves room for the extra unit below: INT32_MAX
    // - 1 bytes need a buffer of exactly INT32_MAX units.
    if (bytes.size() >= static_cast<size_t>(INT32_MAX)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charsetName, &status));
    if (U_FAILURE(status)) return std::nullopt;
    // By default ICU puts a substitute character in place of invalid bytes and carries on;
    // stopping turns them into an error status instead.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) return std::nullopt;

    // A byte gives at most one UTF-16 unit in nearly every character set; the rare
    // converter that needs more says how much, and the conversion runs again.
    std::u16string units(bytes.size() + 1, u'\0');
    int32_t unitCount =
        ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // On overflow the return value is the full length needed. The status must be cleared before
    // the retry, since ICU functions do nothing when handed a failed one, and the INT32_MAX test
    // keeps unitCount + 1 from overflowing.
    if (status == U_BUFFER_OVERFLOW_ERROR && unitCount < INT32_MAX) {
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        units.assign(static_cast<size_t>(unitCount) + 1, u'\0');
        unitCount = ucnv_toUChars(converter.get(), units.data(), unitCount + 1, bytes.data(),
                                  static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    units.resize(static_cast<size_t>(unitCount));
    if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
    // The bytes FF FE read as big-endian UTF-16 give this unit.
    if (!units.empty() && units.front() == u'\uFFFE') return std::nullopt;

    // Lone surrogates make this fail: they have no UTF-8 form.
    int32_t length = 0;
    // With no buffer this call only measures, so an overflow status is the expected answer and not
    // a failure.
    u_strToUTF8(nullptr, 0, &length, units.data(), unitCount, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    status = U_ZERO_ERROR;
    std::string out(static_cast<size_t>(length), '\0');
    // The capacity is exactly the text's length, so ICU adds no terminator and reports a warning,
    // which U_FAILURE does not count.
    u_strToUTF8(out.data(), length, nullptr, units.data(), unitCount, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::vector<Guess> detect(std::string_view bytes, const char* declared) {
    std::vector<Guess> guesses;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) return guesses;
    const size_t sample = std::min(bytes.size(), kDetectorSampleBytes);
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(sample), &status);
    if (declared) ucsdet_setDeclaredEncoding(detector.get(), declared, -1, &status);
    int32_t count = 0;
    // One status runs through the calls above, and ICU skips its work once it holds a failure, so
    // the check after this call covers them too. The matches belong to the detector; Guess copies
    // the names before it is closed.
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status)) return guesses;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        if (U_FAILURE(status)) break;
        guesses.push_back({name, confidence});
    }
    return guesses;
}

std::string secondOpinion(std::string_view bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, SecondDetectorCloser> detector(
        uchardet_new());
    if (!detector) return {};
    const size_t sample = std::min(bytes.size(), kDetectorSampleBytes);
    if (uchardet_handle_data(detector.get(), bytes.data(), sample) != 0) return {};
    // The detector settles its answer here, so this must come before the name is asked for.
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? name : "";
}

// ICU ignores case and punctuation such as "-" and "_", so "utf8" equals "UTF-8". An empty name
// equals nothing, not even another empty one. The copies supply the terminating NUL that a
// string_view need not have.
bool sameCharset(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    return ucnv_compareNames(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

} // namespace charset
