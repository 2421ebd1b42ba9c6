// SPDX-License-Identifier: MIT
#include "textengine/shadow_loan.h"

#include "textengine/glyphwork.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

// What the object and the loans of one version of the shadow's bytes share.
struct ShadowLoanState {
    // Loans not yet given back. Only the object lends, on its own thread, so the count
    // never rises from 0 behind its back; a loan gives itself back with release order,
    // so that its reads come before the object's next write.
    std::atomic<int> borrowers{0};
    char* kept = nullptr; // the lent bytes, once the object moved on to a copy
    ~ShadowLoanState() { free(kept); }
};

// The object's side: the state of the bytes its shadow holds now, while lent.
struct ShadowLender {
    std::shared_ptr<ShadowLoanState> current;
};

ShadowLoan::ShadowLoan(std::shared_ptr<ShadowLoanState> state, const DString& bytes)
    : state_(std::move(state)), bytes_(bytes) {
    state_->borrowers.fetch_add(1, std::memory_order_relaxed);
}

ShadowLoan::ShadowLoan(const ShadowLoan& other) : state_(other.state_), bytes_(other.bytes_) {
    if (state_) state_->borrowers.fetch_add(1, std::memory_order_relaxed);
}

ShadowLoan::ShadowLoan(ShadowLoan&& other) noexcept
    : state_(std::move(other.state_)), bytes_(std::exchange(other.bytes_, DString{})) {}

ShadowLoan& ShadowLoan::operator=(ShadowLoan other) noexcept {
    std::swap(state_, other.state_);
    std::swap(bytes_, other.bytes_);
    return *this;
}

ShadowLoan::~ShadowLoan() {
    if (state_) state_->borrowers.fetch_sub(1, std::memory_order_release);
}

ShadowLoan gw_lend_shadow(_Glyphwork* gw) {
    if (!gw || !gw->nstring) return {};
    if (!gw->shadow_lender) gw->shadow_lender = new ShadowLender;
    std::shared_ptr<ShadowLoanState>& current = gw->shadow_lender->current;
    if (!current) current = std::make_shared<ShadowLoanState>();
    return ShadowLoan(current, *gw->nstring);
}

void gw_shadow_will_change(_Glyphwork* gw) {
    if (!gw || !gw->shadow_lender || !gw->shadow_lender->current) return;
    // The next loan is of the changed bytes.
    const std::shared_ptr<ShadowLoanState> state = std::move(gw->shadow_lender->current);
    if (state->borrowers.load(std::memory_order_acquire) == 0) return; // all back: still ours
    DString* shadow = gw->nstring;
    DString* copy = d_string_new("");
    if (!copy) {
        // No memory for a copy: the parses reading the bytes end on their own.
        while (state->borrowers.load(std::memory_order_acquire) > 0)
            std::this_thread::yield();
        return;
    }
    d_string_append_c_array(copy, shadow->text, shadow->length);
    state->kept = shadow->text;
    shadow->text = copy->text;
    shadow->size = copy->size;
    d_string_free(copy, false);
}

void gw_shadow_will_go(_Glyphwork* gw) {
    if (!gw || !gw->shadow_lender) return;
    const std::shared_ptr<ShadowLoanState> state = std::move(gw->shadow_lender->current);
    delete std::exchange(gw->shadow_lender, nullptr);
    if (!state || state->borrowers.load(std::memory_order_acquire) == 0 || !gw->nstring) return;
    // The loans outlive the object: its bytes are theirs now.
    state->kept = std::exchange(gw->nstring->text, nullptr);
}
