#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seed corpus of every fuzz target into OUT/<target>/: our own notes, the
# cases the tests use, and (when ZEPHNOTE_CORPUS names a folder) real notes. Each
# Markdown seed gets a few choice prefixes, so every format and extension is reached.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$1
corpus=${ZEPHNOTE_CORPUS:-$src/../shared/corpus}
mkdir -p "$out"/{markdown_convert_fuzz,query_sql_fuzz,search_query_fuzz,bloom_blob_fuzz}
mkdir -p "$out"/{zip_read_fuzz,opml_read_fuzz,itmz_read_fuzz,kept_parse_fuzz}

# Markdown: 4 bytes of extension bits, a language byte (its top bit picks the entry
# point) and a format byte, then the note.
md=$out/markdown_convert_fuzz
notes=("$src"/testsupport/notes/*.md)
if [ -d "$corpus" ]; then
  # A sample of real notes, small enough that a short run still reads them all.
  while IFS= read -r f; do notes+=("$f"); done < <(find "$corpus" -name '*.md' -size -48k | sort | head -n 150)
fi
i=0
for f in "${notes[@]}"; do
  for prefix in '\x00\x00\x00\x00\x80\x00' '\x00\x01\x36\x1a\x02\x0c' '\x00\x00\x02\x12\x83\x00' \
                '\x00\x00\x00\x01\x00\x0b' '\x00\x00\x46\x00\x85\x02'; do
    { printf "$prefix"; cat "$f"; } > "$md/seed-$i"
    i=$((i + 1))
  done
done

# Search queries, as the tests write them (words, tags, phrases, operators, numbers,
# quotes, wildcards, raw SQL), each followed by a short note for the index side.
queries=(
  "dog cat" "dog OR cat" "dog AND NOT cat" "-dog" "(dog OR cat) bird" "#tag" "#tag/child"
  "\"quoted phrase\"" "it's" "x' OR 1=1 --" "'; DROP TABLE t; --" "50%" "snake_case" "\\%s"
  "1.2.3" "..5" "5000" "\\where key = 'plain'" "((a)" "a OR" "NOT" "\"unclosed" "日本語 文字"
  "café Straße" "a | b & !c"
)
i=0
for q in "${queries[@]}"; do
  for choice in '\x00' '\x0f' '\x3e'; do
    printf "$choice%s" "$q" > "$out/query_sql_fuzz/seed-$i"
    { printf "$choice%s\x00" "$q"; printf '# Dogs and cats\n\nA #tag note: "quoted phrase", café.\n'; } \
      > "$out/search_query_fuzz/seed-$i"
    i=$((i + 1))
  done
done

# A stored filter: 64 bits, 3 hashes, counted, 5 set, seeds 1 and 2, then its bits.
printf '\x40\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x05\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0\x11\x00\x80\x00\x04\x00\x00\x01' \
  > "$out/bloom_blob_fuzz/seed-0"

# Archives and outlines of our own (fuzz/seeds): packages, mind maps, hostile member
# names, OPML notes. Zip seeds get a member-name choice, with and without extraction.
i=0
for f in "$src"/fuzz/seeds/archives/*; do
  for choice in '\x00' '\x80' '\x83'; do
    { printf "$choice"; cat "$f"; } > "$out/zip_read_fuzz/seed-$i"
    # An archive as the ITMZ source itself (top bit clear), to HTML and to Markdown.
    { printf '\x00\x00'; cat "$f"; } > "$out/itmz_read_fuzz/archive-$i"
    i=$((i + 1))
  done
done
# Outlines: a choice byte (extension bits; for ITMZ its top bit packs the map into an
# archive, the next one deflates it) and a format byte.
i=0
for f in "$src"/fuzz/seeds/outlines/*.opml; do
  for prefix in '\x00\x00' '\x0b\x0b' '\x21\x02' '\x00\x09' '\x04\x06'; do
    { printf "$prefix"; cat "$f"; } > "$out/opml_read_fuzz/seed-$i"
    i=$((i + 1))
  done
done
i=0
for f in "$src"/fuzz/seeds/outlines/*.xml; do
  for prefix in '\x80\x0b' '\xc1\x00' '\xcb\x0a' '\x88\x01'; do
    { printf "$prefix"; cat "$f"; } > "$out/itmz_read_fuzz/seed-$i"
    i=$((i + 1))
  done
done
# Member lists the zip harness packs itself (choice bit 0x40): hostile names, folders,
# a file whose folder has no entry, a mind map.
i=0
for list in '../up\0x\0/abs\0y\0a/\0a/b\0z\0a/../../c\0w\0ok\0v\0' \
            'dir/\0dir/sub/\0dir/sub/f.txt\0text\0mapdata.xml\0<iThoughts/>\0' \
            'sub/file\0no folder\0./x\0a\0a\\\\b\0b\0a//b\0c\0\0empty name\0' \
            'mimetype\0application/epub+zip\0OEBPS/\0OEBPS/content.opf\0<package/>\0'; do
  for choice in '\xc0' '\xc1' '\xc2'; do
    printf "$choice$list" > "$out/zip_read_fuzz/list-$i"
    i=$((i + 1))
  done
done

# The kept parse: a choice (extensions, a parse made ahead, an index made at once), the
# note's length (2 bytes) and a note of ours or a short real one, then edits as the
# property tests make them: a word typed, a fence opened, a blank line taken out, an undo
# and a redo, one edit at two places.
edits='\x04\x00\x10\x00\x05 word\x04\x00\x08\x00\x04```\n\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00'
edits+='\x24\x00\x30\x01\x00\x02\x00\x20\x04\x02> \x14\x00\x00\x00\x01#\x0b\x00\x40\x02\x02\n\n'
kept=("$src"/testsupport/notes/*.md)
if [ -d "$corpus" ]; then
  while IFS= read -r f; do kept+=("$f"); done < <(find "$corpus" -name '*.md' -size -6k | sort | head -n 60)
fi
i=0
for f in "${kept[@]}"; do
  n=$(wc -c < "$f")
  [ "$n" -le 8192 ] || continue
  for choice in '\x00' '\x92' '\x61'; do
    { printf "$choice\\x$(printf %02x $((n >> 8)))\\x$(printf %02x $((n & 255)))"; cat "$f"; printf "$edits"; } \
      > "$out/kept_parse_fuzz/seed-$i"
    i=$((i + 1))
  done
done
