// SPDX-License-Identifier: MIT
#include "platform/status.h"

#include <cstring>

namespace platform {

// Makes a failure even from code 0, since the message is never empty.
Status Status::fromErrno(int code, const std::string& what) {
    return failure(code, what + ": " + std::strerror(code));
}

} // namespace platform
