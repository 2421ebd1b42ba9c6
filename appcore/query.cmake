# SPDX-License-Identifier: MIT
# The search-query scanner (re2c) and parser (lemon) are generated at build time. The
# grammar has six shift-reduce conflicts, all meant to shift: "a OR b" and "a AND b" and
# "a b" keep reading after a lone operand instead of closing it early.
zephnote_re2c(appcore where_scanner.re)
zephnote_lemon(appcore where_parser.y CONFLICTS 6)
