# SPDX-License-Identifier: MIT
zephnote_lemon(processor parser.y CONFLICTS 120)
