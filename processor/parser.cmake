zephnote_lemon(processor parser.y CONFLICTS 120)
