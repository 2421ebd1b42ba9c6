// SPDX-License-Identifier: MIT
#include "search/search_status.h"

#include "appcore/event_log.h"

#include <cstdio>
#include <string>

namespace zephnote::search {

ErrorSink stderr_sink() {
    return [](std::string_view message) { fwrite(message.data(), 1, message.size(), stderr); };
}

ErrorSink event_log_sink() {
    return [](std::string_view message) {
        // The log keeps one line per event: the library's trailing line breaks go.
        while (!message.empty() && message.back() == '\n')
            message.remove_suffix(1);
        const std::string text(message);
        event_log_add_error(EVENT_DOMAIN_INDEXING, text.c_str(), nullptr);
    };
}

} // namespace zephnote::search
