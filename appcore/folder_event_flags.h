// SPDX-License-Identifier: MIT
// The flags of a folder event, one bit each, with the values of the file-event stream
// the folder watcher's delegates were written for. A batch entry carries every flag
// that its path gathered during the batch.
#pragma once

#include <cstdint>

namespace folder_event {

// The folder tree must be compared with what is known: events were lost.
inline constexpr uint32_t MustScanSubDirs = 0x00000001;
inline constexpr uint32_t UserDropped = 0x00000002;   // lost on our side
inline constexpr uint32_t KernelDropped = 0x00000004; // lost in the kernel's queue
inline constexpr uint32_t RootChanged = 0x00000020;   // the watched folder moved or went away
inline constexpr uint32_t Unmount = 0x00000080;       // its file system was unmounted
inline constexpr uint32_t ItemCreated = 0x00000100;
inline constexpr uint32_t ItemRemoved = 0x00000200;
inline constexpr uint32_t ItemInodeMetaMod = 0x00000400; // mode, owner, times, attributes
inline constexpr uint32_t ItemRenamed = 0x00000800;      // both the old and the new path
inline constexpr uint32_t ItemModified = 0x00001000;     // the contents
inline constexpr uint32_t ItemIsFile = 0x00010000;
inline constexpr uint32_t ItemIsDir = 0x00020000;

} // namespace folder_event

// The flags of one inotify event mask (IN_CREATE, IN_ISDIR, IN_Q_OVERFLOW ...). An item
// that is not a folder counts as a file: inotify does not tell more.
uint32_t folder_event_flags_from_inotify(uint32_t mask);
