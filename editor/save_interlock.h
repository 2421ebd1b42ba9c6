// SPDX-License-Identifier: MIT
// The fold of overlapping saves of one note. One write runs at a time; save requests
// and text changes that come while it runs are remembered as one more save, made when
// it has finished, so any number of them costs one extra write and the last text is
// always the one written.
#pragma once

#include <mutex>

class SaveInterlock {
public:
    // Starts a save. False when one is running: one more save is then remembered.
    bool begin();
    // The save that began found nothing to write: no save runs any more.
    void cancel();
    // A text change: true when a save runs (one more save is then remembered).
    bool noteChange();
    // The running save is done. True when one more save is wanted (the wish is used up).
    bool finish();
    // Drops the wish for one more save (the note was closed with a save of its own).
    void dropFinalSave();

    bool isSaving() const;
    bool needsFinalSave() const;

private:
    mutable std::mutex mutex_;
    bool saving_ = false;
    bool finalSave_ = false;
};
