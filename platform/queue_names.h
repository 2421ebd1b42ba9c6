// SPDX-License-Identifier: MIT
// The names of the application's serial queues. Each owner makes its own queue with
// one of these names (every open notebook's indexer has its own "index Q"); the name
// shows in thread listings and debuggers.
#pragma once

#include <string_view>

namespace platform {

inline constexpr std::string_view kIndexQueueName = "index Q";         // folder indexer
inline constexpr std::string_view kEngineQueueName = "engine Q";       // document engine
inline constexpr std::string_view kFileQueueName = "file Q";           // note saving
inline constexpr std::string_view kPreviewQueueName = "preview Q";     // preview loading
inline constexpr std::string_view kQuickLookQueueName = "QuickLook Q"; // non-text note pane

} // namespace platform
