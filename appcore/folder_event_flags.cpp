// SPDX-License-Identifier: MIT
#include "appcore/folder_event_flags.h"

#include <sys/inotify.h>

// Translates one inotify mask into the watcher's own flag bits; a queue overflow overrides
// everything else, and a mask with none of the tested bits gives 0.
uint32_t folder_event_flags_from_inotify(uint32_t mask) {
    using namespace folder_event;
    if (mask & IN_Q_OVERFLOW) return MustScanSubDirs | KernelDropped;
    uint32_t flags = 0;
    if (mask & IN_CREATE) flags |= ItemCreated;
    if (mask & (IN_DELETE | IN_DELETE_SELF)) flags |= ItemRemoved;
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) flags |= ItemRenamed;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) flags |= ItemModified;
    if (mask & IN_ATTRIB) flags |= ItemInodeMetaMod;
    if (mask & IN_UNMOUNT) flags |= Unmount;
    // An unmount alone gets no item kind; IN_CREATE | IN_ISDIR becomes 0x00020100.
    if (flags & ~Unmount) flags |= (mask & IN_ISDIR) ? ItemIsDir : ItemIsFile;
    return flags;
}
