// SPDX-License-Identifier: MIT
#include "editor/save_interlock.h"

// Folds overlapping saves into a running flag and a wish for one more save, both behind one mutex.
// begin and noteChange raise the wish only while a save runs. finish clears both flags and returns
// the wish, so its caller knows to save again.
bool SaveInterlock::begin() {
    std::lock_guard guard(mutex_);
    if (saving_) {
        finalSave_ = true;
        return false;
    }
    saving_ = true;
    return true;
}

void SaveInterlock::cancel() {
    std::lock_guard guard(mutex_);
    saving_ = false;
}

bool SaveInterlock::noteChange() {
    std::lock_guard guard(mutex_);
    if (saving_) finalSave_ = true;
    return saving_;
}

bool SaveInterlock::finish() {
    std::lock_guard guard(mutex_);
    saving_ = false;
    const bool again = finalSave_;
    finalSave_ = false;
    return again;
}

void SaveInterlock::dropFinalSave() {
    std::lock_guard guard(mutex_);
    finalSave_ = false;
}

bool SaveInterlock::isSaving() const {
    std::lock_guard guard(mutex_);
    return saving_;
}

bool SaveInterlock::needsFinalSave() const {
    std::lock_guard guard(mutex_);
    return finalSave_;
}
