# SPDX-License-Identifier: MIT
# The application shell (Qt): delegate base, event-log window, resource managers,
# view themes, static web windows and announcements, in shell/.
add_subdirectory(shell)
