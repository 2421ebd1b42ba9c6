// SPDX-License-Identifier: MIT
// The shadow lent to work on another thread without copying it. A loan reads the shadow's
// bytes as they were when it was made. The object writes to its shadow only when every
// loan of those bytes has been given back; otherwise it first takes a copy for itself and
// leaves the old bytes to the loans, the last of which frees them. A background parse
// after each edit of a long note copied the whole shadow for its thread before; now the
// copy is made only when the text changes while a parse still reads it.
#pragma once

#include "processor/d_string.h"

#include <memory>
#include <string_view>

struct _Glyphwork;
struct ShadowLoanState;

class ShadowLoan {
  public:
    ShadowLoan() = default;
    ShadowLoan(const ShadowLoan& other);
    ShadowLoan(ShadowLoan&& other) noexcept;
    ShadowLoan& operator=(ShadowLoan other) noexcept;
    ~ShadowLoan(); // gives the loan back

    bool valid() const { return state_ != nullptr; }
    std::string_view view() const { return {bytes_.text ? bytes_.text : "", bytes_.length}; }
    // The lent bytes as a string for a parse, which only reads its source; NUL after the
    // last byte, as in every DString. Never written, never freed by the borrower.
    DString* text() { return valid() ? &bytes_ : nullptr; }

  private:
    friend ShadowLoan gw_lend_shadow(_Glyphwork* gw);
    ShadowLoan(std::shared_ptr<ShadowLoanState> state, const DString& bytes);

    std::shared_ptr<ShadowLoanState> state_;
    DString bytes_{}; // a view of the lent bytes: not the object's DString, which moves on
};

// Lends the shadow as it is now; not valid when the object has no shadow.
ShadowLoan gw_lend_shadow(_Glyphwork* gw);
// Called before anything writes to the shadow's bytes: while a loan still reads them,
// the shadow is copied first and the loans keep the old bytes.
void gw_shadow_will_change(_Glyphwork* gw);
// Called before the shadow is freed: loans still out keep its bytes, without a copy.
void gw_shadow_will_go(_Glyphwork* gw);
