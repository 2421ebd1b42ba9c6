// SPDX-License-Identifier: MIT
// Long runs of blanks of a tree for one HTML export, which the tokenizer makes one
// token each (see add_blanks in lexer.re), handed to the writer as BLANK_RUN tokens.
#pragma once

struct orv_engine;

// Makes each such run of the engine's tree, and of its notes, a BLANK_RUN: until now
// every reader took it as the blank it is, and from now on the HTML writer writes it
// as one space for each three blanks, as the tokens of three it stands for would be.
// Only a tree that holds one is walked.
void hand_blank_runs_to_html_writer(orv_engine* e);
