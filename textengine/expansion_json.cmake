# SPDX-License-Identifier: MIT
# Expansion files are JSON.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(textengine PRIVATE nlohmann_json::nlohmann_json)
