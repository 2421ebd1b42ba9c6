# SPDX-License-Identifier: MIT
# OPML and ITMZ readers: tag scanners (re2c) and tag grammars (lemon).
zephnote_re2c(processor outline_scanners.re OPTIONS -W -Werror)
zephnote_lemon(processor opml_parser.y)
zephnote_lemon(processor itmz_parser.y)
