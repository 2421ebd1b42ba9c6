// SPDX-License-Identifier: MIT
// The token walk: theme style slots, links, tags, wiki links, transclusions and line-end
// marks become spans, which are handed to the blocks' layouts as formats.
#include "editor/gw_text_storage.h"

#include "processor/token.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

namespace {

// Longest text searched for a tag: a tag never holds white space, so the rest of a
// long line cannot matter.
constexpr int kTagSearchLimit = 512;
// Block states: whether the block's layout carries formats of ours.
constexpr int kBlockPlain = -1;
// userState() returns -1 for a block whose state was never set, so an untouched block already
// counts as plain.
constexpr int kBlockStyled = 1;
// Index of the line-end mark among a pass's extra formats.
constexpr int32_t kLineBreakExtra = 0;

token* last_child(token* t) {
    token* c = t->child;
    while (c && c->next)
        c = c->next;
    return c;
}

// Relies on the token types from LINEBREAK to NEWLINE being numbered without a gap or a foreign
// type between them.
bool is_line_end_type(uint16_t type) {
    return type >= LINEBREAK && type <= NEWLINE;
}

const QRegularExpression& tag_regex() {
    static const QRegularExpression pattern(QStringLiteral(R"((?<=^|\s)#[^\s"'`#!?,.;:()\[\]{}\-]+(?=\s|$))"));
    return pattern;
}

struct WalkSettings {
    bool links;
    bool tags;
    bool wikiLinks;
    bool transclude;
};

} // namespace

// The format goes into extras_ and the span refers to it by index, with slot -1 to say that no
// theme slot is meant. The index is valid only until styleTree() clears extras_ for the next pass.
void GWTextStorage::addLink(std::vector<Span>& spans, uint64_t start, uint64_t length, const QString& href) {
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(href);
    extras_.push_back(link);
    spans.push_back({token_offset(start), token_offset(length), -1, int32_t(extras_.size() - 1)});
}

// The line-end format must be the first one pushed after the clear, since kLineBreakExtra is index
// 0. With highlighting off or no tree, applySpans() still runs, so formats left in the range by an
// earlier pass are removed.
void GWTextStorage::styleTree(token* firstBlock, uint64_t start, uint64_t length) {
    extras_.clear();
    QTextCharFormat lineBreak;
    lineBreak.setProperty(LineBreakAttributeName, true);
    extras_.push_back(lineBreak); // kLineBreakExtra
    std::vector<Span> spans;
    // The base style is the document's own (font) and the views' (colours) unless it
    // holds more: then every block carries it.
    if (baseNeedsSpan_) spans.push_back({token_offset(start), token_offset(length), 0, -1});
    if (useSyntaxHighlighting_ && firstBlock) walk(firstBlock, spans);
    applySpans(start, length, spans);
}

void GWTextStorage::walk(token* chain, std::vector<Span>& spans) {
    const WalkSettings settings{defaults_.boolForKey("GWMakeLinksClickable"), defaults_.boolForKey("GWMakeTagsClickable"),
                                defaults_.boolForKey("GWSupportWikiLinks"), defaults_.boolForKey("EXT_TRANSCLUDE")};
    auto apply = [&](int slot, uint64_t s, uint64_t l) {
        // Token types double as slot numbers, so a type without a slot, or with a slot the theme
        // leaves unused, ends here without a span.
        if (slot < 0 || slot >= kThemeSlotCount || !slotUsed_[slot] || l == 0) return;
        spans.push_back({token_offset(s), token_offset(l), int16_t(slot), -1});
    };
    // Iterative pre-order walk: a deep tree cannot exhaust the stack.
    std::vector<token*> stack;
    stack.push_back(chain);
    auto descend = [&](token* t) {
        if (t->child) stack.push_back(t->child);
    };
    while (!stack.empty()) {
        token* t = stack.back();
        stack.pop_back();
        if (!t) continue;
        // The sibling is pushed before the child, so the child is popped first and its whole
        // subtree is done before the sibling. The sibling's type is read only when it is popped,
        // which lets a case below retype it beforehand.
        if (t->next) stack.push_back(t->next); // siblings after this token's children
        const uint16_t type = t->type;
        const uint64_t s = t->start;
        uint64_t l = t->len;
        // The pairs whose closer takes the opener's style.
        auto as_bracketed = [&](uint16_t slot) {
            if (t->child) {
                token* closer = last_child(t);
                // Must come before descend(), which leads to the closer being styled by its own
                // type. With a single child, opener and closer are the same token and nothing
                // changes.
                closer->type = t->child->type;
            }
            apply(slot, s, l);
            descend(t);
        };
        switch (type) {
        case 0:
            descend(t);
            break;
        case 51:
        case 52:
        case 106:
        case 116: {
            // These blocks are styled as a whole and their children are not walked, so content
            // inside gets no spans of its own. Only the first and last child may get a style on
            // top.
            apply(type, s, l);
            token* first = t->child;
            if (!first) break;
            token* last = last_child(t);
            const uint16_t ft = first->type;
            if (ft == 155 || ft == 157 || (ft >= 174 && ft <= 179)) {
                apply(ft, first->start, first->len);
                apply(last->type, last->start, last->len);
            } else if (ft == 156 && first->child) {
                // Here the style comes from the first child's own first child and is used for the
                // closing line as well.
                apply(first->child->type, first->start, first->len);
                apply(first->child->type, last->start, last->len);
            }
            break;
        }
        case 70:
        case 71:
        case 72:
        case 73: {
            token* item = last_child(t);
            token* blank = item ? last_child(item) : nullptr;
            if (blank && blank->type == BLOCK_EMPTY) {
                uint64_t run = 0;
                // Any other token resets the count, so only the unbroken run of line ends at the
                // tail is left. With child lengths 1 (line end), 4 (text), 1 and 1 (line ends),
                // run is 2 and a length of 20 becomes 18. A run as long as the whole token gives
                // 0, which apply() drops.
                for (token* c = blank->child; c; c = c->next)
                    run = is_line_end_type(c->type) ? run + c->len : 0;
                l = run < l ? l - run : 0;
            }
            apply(type, s, l);
            descend(t);
            break;
        }
        case 76:
            apply(type, s, l);
            break;
        case 105:
            // The length check keeps the unsigned l - 2 from wrapping around. The link covers the
            // text between the one-character delimiters, so a token at 10 of length 20 links 18
            // characters from 11.
            if (settings.links && l >= 2) {
                const QString inner = textOf(s + 1, l - 2);
                if (stringIsValidURL(inner)) addLink(spans, s + 1, l - 2, inner.trimmed());
            }
            as_bracketed(type);
            break;
        case 107:
        case 112: {
            if (type == 107) {
                token* second = t->child ? t->child->next : nullptr;
                // A wiki link is a pair directly inside another of the same type, one character in
                // on each side. With the outer at 10 and length 9, the inner must start at 11 with
                // length 7, and the target is the 5 characters from 12.
                if (settings.wikiLinks && second && second->type == 107 && second->start == s + 1 &&
                    l >= 4 && second->len == l - 2) {
                    const QString target = textOf(s + 2, l - 4);
                    if (debugLogLevel_ & 2) fprintf(stderr, "Wiki Link: '%s'\n", target.toUtf8().constData());
                    addLink(spans, s, l, target);
                }
            }
            as_bracketed(type);
            token* parens = t->next;
            if (parens && parens->type == 117) {
                if (settings.links && parens->len >= 2) {
                    QString inner = textOf(uint64_t(parens->start) + 1, parens->len - 2).trimmed();
                    if (stringIsValidURL(inner)) {
                        // Cuts the target at the first white space, so anything after it is
                        // neither in the href nor counted in the span.
                        const qsizetype space = inner.indexOf(QRegularExpression(QStringLiteral("\\s")));
                        if (space >= 0) inner.truncate(space);
                        addLink(spans, uint64_t(parens->start) + 1, uint64_t(inner.size()), inner);
                    }
                }
                // The parentheses token is still waiting on the stack, so when it is popped it is
                // styled as 118, and its delimiters as 146 and 147.
                parens->type = 118;
                if (parens->child) {
                    parens->child->type = 146;
                    if (parens->child->mate()) parens->child->mate()->type = 147;
                }
            }
            break;
        }
        case 108:
        case 109:
        case 110:
        case 111:
        case 113:
            as_bracketed(type);
            break;
        case 128:
            if (settings.transclude && l >= 4) {
                const QString file = textOf(s + 2, l - 4);
                if (debugLogLevel_ & 2)
                    fprintf(stderr, "Link to transcluded file: '%s'\n", file.toUtf8().constData());
                addLink(spans, s, l, file);
            }
            apply(type, s, l);
            descend(t);
            break;
        case 218:
            if (settings.tags) {
                const QTextBlock block = document_->findBlock(int(s));
                const uint64_t blockEnd = uint64_t(block.position() + block.length() - 1);
                // Searches to the end of the block, not just the token's own length.
                // block.length() counts the separator, hence the - 1 above.
                const uint64_t searched = std::min<uint64_t>(blockEnd > s ? blockEnd - s : 0, kTagSearchLimit);
                const QString text = textOf(s, searched);
                const QRegularExpressionMatch match = tag_regex().match(text);
                // The text handed over starts at the token, so only a match at 0 belongs to it; a
                // later tag on the same line is not linked from here.
                if (match.hasMatch() && match.capturedStart() == 0)
                    addLink(spans, s, uint64_t(match.capturedLength()), match.captured());
            }
            break;
        case 219:
            spans.push_back({token_offset(s), token_offset(l), -1, kLineBreakExtra});
            apply(type, s, l);
            break;
        default:
            apply(type, s, l);
            descend(t);
            break;
        }
    }
}

// Works in three steps: collect the blocks touched by the range with the formats to keep, cut the
// spans up among them, then hand over the lists that differ. Blocks wholly inside the range start
// with an empty list, which is how old formats disappear.
void GWTextStorage::applySpans(uint64_t start, uint64_t length, std::vector<Span>& spans) {
    const uint64_t end = start + length;
    struct BlockFormats {
        QTextBlock block;
        uint64_t position;
        uint64_t end; // position after the block's text, its separator included
        QList<QTextLayout::FormatRange> formats;
    };
    std::vector<BlockFormats> blocks;
    QTextBlock b = document_->findBlock(int(start));
    // Blocks follow each other: each starts where the one before ends (asking each for
    // its position would search the document again).
    for (uint64_t position = b.isValid() ? uint64_t(b.position()) : 0; b.isValid();
         position += uint64_t(b.length()), b = b.next()) {
        // For an empty range at the start of a block, position equals end at once; the exception
        // still takes in that one block.
        if (position >= end && !(length == 0 && position == start)) break;
        BlockFormats entry{b, position, position + uint64_t(b.length()), {}};
        // Formats of the block outside the restyled range stay.
        if (const QTextLayout* layout = b.userState() == kBlockStyled ? b.layout() : nullptr;
            layout && (position < start || entry.end > end)) {
            for (const QTextLayout::FormatRange& f : layout->formats()) {
                const uint64_t fs = position + uint64_t(f.start);
                const uint64_t fe = fs + uint64_t(f.length);
                // Turns document positions back into block ones and drops empty pieces. With a
                // block at 100, a range of 110 to 120 and an old format over 105 to 125, the
                // pieces kept start at 5 and 20, each 5 long.
                auto keep = [&](uint64_t a, uint64_t z) {
                    if (z > a) entry.formats.push_back({int(a - position), int(z - a), f.format});
                };
                keep(fs, std::min(fe, start));
                keep(std::max(fs, end), fe);
            }
        }
        blocks.push_back(std::move(entry));
    }
    if (blocks.empty()) return;

    for (const Span& span : spans) {
        const uint64_t ss = span.start;
        const uint64_t se = ss + span.length;
        // Finds the first block that ends after the span's start; this needs the blocks in
        // document order. With blocks 0 to 10 and 10 to 25, a span at 10 begins in the second, and
        // a span over 5 to 15 is cut into 5 characters for each.
        const size_t first = size_t(std::upper_bound(blocks.begin(), blocks.end(), ss,
                                                     [](uint64_t at, const BlockFormats& b) { return at < b.end; }) -
                                    blocks.begin());
        const QTextCharFormat& format = span.slot >= 0 ? slotFormats_[size_t(span.slot)] : extras_[size_t(span.extra)];
        for (size_t i = first; i < blocks.size() && blocks[i].position < se; ++i) {
            BlockFormats& b = blocks[i];
            const uint64_t a = std::max(ss, b.position);
            const uint64_t z = std::min(se, b.end);
            if (z > a) b.formats.push_back({int(a - b.position), int(z - a), format});
        }
    }
    // Only blocks whose formats change are handed them and laid out again: a long list
    // re-styled for one new item keeps the layouts of all its other items.
    uint64_t dirtyFrom = UINT64_MAX, dirtyEnd = 0;
    for (BlockFormats& b : blocks) {
        // A block that had no formats and gets none needs no layout made for it now.
        const bool styled = b.block.userState() == kBlockStyled;
        if (b.formats.isEmpty() && !styled) continue;
        QTextLayout* layout = b.block.layout();
        if (styled && layout && layout->formats() == b.formats) continue;
        if (layout) layout->setFormats(b.formats);
        // Records whether the layout now holds formats, since the next pass reads this state to
        // decide what to keep, compare or skip.
        b.block.setUserState(b.formats.isEmpty() ? kBlockPlain : kBlockStyled);
        dirtyFrom = std::min(dirtyFrom, b.position);
        dirtyEnd = std::max(dirtyEnd, b.end);
    }
    if (dirtyFrom >= dirtyEnd) return;
    const uint64_t docLength = uint64_t(document_->characterCount());
    dirtyEnd = std::min(dirtyEnd, docLength);
    // While a deferred range is set, the change is only merged into it and the document is not
    // told yet. The result covers both ranges and the gap between: 10 to 20 and 40 to 50 become
    // location 10, length 40.
    if (deferredDirty_) {
        CharRange& dirty = *deferredDirty_;
        const uint64_t from = dirty.location == CharRange::kNotFound ? dirtyFrom : std::min(dirty.location, dirtyFrom);
        const uint64_t to = dirty.location == CharRange::kNotFound ? dirtyEnd : std::max(dirty.end(), dirtyEnd);
        dirty = {from, to - from};
        return;
    }
    document_->markContentsDirty(int(dirtyFrom), int(dirtyEnd - dirtyFrom));
}
