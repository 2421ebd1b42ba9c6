# SPDX-License-Identifier: MIT
# The Qt views over the data layer form a second library, appcore_views, in views/.
add_subdirectory(views)
