# SPDX-License-Identifier: MIT
# Pattern scanners: re2c automata. Every warning is an error, so a NUL that a rule
# could step over (a read past the end of the text) fails the build.
zephnote_re2c(processor scanners.re OPTIONS -W -Werror --case-ranges)
