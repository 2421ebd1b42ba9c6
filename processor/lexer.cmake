# SPDX-License-Identifier: MIT
# Inline scanner: re2c automaton. Warnings are errors.
zephnote_re2c(processor lexer.re OPTIONS -W -Werror)
