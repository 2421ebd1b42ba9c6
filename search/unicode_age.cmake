# SPDX-License-Identifier: MIT
# The query scanner treats letters added to Unicode after version 7.0 as one-character
# words.
zephnote_unicode_after_7(search)
