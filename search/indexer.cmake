# SPDX-License-Identifier: MIT
# The folder indexer runs on its own serial queue and reads the ignore patterns from the
# user defaults: both come from the platform's Qt-free core.
target_link_libraries(search PUBLIC platform_core)
