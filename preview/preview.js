// SPDX-License-Identifier: MIT
// The preview page's own script. After each edit the application hands the page the
// body's new HTML (Preview.view.update), which replaces only the top-level nodes whose
// HTML changed, and then finishes what the HTML cannot do by itself: math, code
// highlighting and wiki links, as the page flags shouldRenderMath, shouldHighlight and
// shouldWikiLink ask. Preview.view.parse() does the finishing for the whole body.
// Preview.view.change() applies an edit to the body it holds, so the application sends
// only the changed text.
var Preview = (function () {
  'use strict';

  // Elements whose text is never read as wiki links.
  var skipped = { SCRIPT: 1, STYLE: 1, PRE: 1, CODE: 1, A: 1, TEXTAREA: 1 };

  // The body's top-level nodes as the engine wrote them, before they were finished:
  // an update compares against these, since finishing changes the live ones.
  var pristine = null;

  function renderMath(root) {
    if (typeof renderMathInElement === 'function') {
      renderMathInElement(root);
    } else if (typeof MathJax !== 'undefined' && MathJax.Hub) {
      MathJax.Hub.Queue(['Typeset', MathJax.Hub, root]);
    }
  }

  function highlight(root) {
    if (typeof hljs === 'undefined') return;
    var blocks = root.querySelectorAll('pre code');
    for (var i = 0; i < blocks.length; ++i) hljs.highlightBlock(blocks[i]);
  }

  // [[Name]] in the text becomes a link the application opens (x-zephnote://wiki).
  function linkWikiLinks(root) {
    var pattern = /\[\[([^\[\]\n]+)\]\]/g;
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode: function (node) {
        for (var e = node.parentNode; e && e !== document.body; e = e.parentNode)
          if (skipped[e.nodeName]) return NodeFilter.FILTER_REJECT;
        return node.nodeValue.indexOf('[[') >= 0 ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
      }
    });
    var nodes = [];
    while (walker.nextNode()) nodes.push(walker.currentNode);
    nodes.forEach(function (node) {
      var text = node.nodeValue, last = 0, match, fragment = document.createDocumentFragment();
      pattern.lastIndex = 0;
      while ((match = pattern.exec(text)) !== null) {
        fragment.appendChild(document.createTextNode(text.slice(last, match.index)));
        var link = document.createElement('a');
        link.className = 'wikilink';
        link.href = 'x-zephnote://wiki?link=' + encodeURIComponent(match[1]);
        link.textContent = match[1];
        fragment.appendChild(link);
        last = pattern.lastIndex;
      }
      if (last === 0) return;
      fragment.appendChild(document.createTextNode(text.slice(last)));
      node.parentNode.replaceChild(fragment, node);
    });
  }

  function flag(name) { return typeof window[name] !== 'undefined' && window[name]; }

  // Finishes `roots` (the whole body when none are given).
  function parse(roots) {
    var elements = (roots || [document.body]).filter(function (n) { return n.nodeType === 1; });
    elements.forEach(function (root) {
      if (flag('shouldRenderMath')) renderMath(root);
      if (flag('shouldHighlight')) highlight(root);
      if (flag('shouldWikiLink')) linkWikiLinks(root);
    });
  }

  // The last body HTML and, for each top-level node, where its source ends in it:
  // with them an update parses only the top-level nodes around the change. Null when
  // the HTML could not be split into the nodes the page holds.
  var lastHTML = null, ends = null;
  var voidElements = { AREA: 1, BASE: 1, BR: 1, COL: 1, EMBED: 1, HR: 1, IMG: 1, INPUT: 1, LINK: 1, META: 1,
                       PARAM: 1, SOURCE: 1, TRACK: 1, WBR: 1 };
  var rawText = { SCRIPT: 1, STYLE: 1, TEXTAREA: 1, TITLE: 1, XMP: 1, NOSCRIPT: 1, IFRAME: 1 };
  var tag = /<!--[\s\S]*?-->|<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:[^>"']|"[^"]*"|'[^']*')*>/g;

  // The end offsets of the top-level nodes of html[from, to), or null when the text
  // does not close every element it opens. A closing tag closes, as the browser's
  // parser does, the innermost element of its name and every element still open inside
  // it (text such as "Array<string>" opens an element nobody closes); one that closes
  // nothing open is dropped inside an element and refused at the top level, where the
  // browser may make an element of it.
  function split(html, from, to) {
    var result = [], open = [], at = from, match;
    tag.lastIndex = from;
    while ((match = tag.exec(html)) !== null && match.index < to) {
      if (open.length === 0 && match.index > at) result.push(match.index); // text before the tag
      var end = tag.lastIndex, name = match[2] ? match[2].toUpperCase() : null;
      if (end > to) return null;
      if (!name) { // a comment
        if (open.length === 0) result.push(end);
      } else if (match[1]) { // a closing tag
        var innermost = open.lastIndexOf(name);
        if (innermost < 0) {
          if (open.length === 0) return null;
        } else {
          open.length = innermost;
          if (innermost === 0) result.push(end);
        }
      } else if (rawText[name]) {
        var closing = new RegExp('</' + name + '(?![A-Za-z0-9-])', 'ig');
        closing.lastIndex = end;
        var close = closing.exec(html);
        if (!close || close.index >= to) return null;
        tag.lastIndex = close.index;
        open.push(name);
      } else if (voidElements[name]) {
        if (open.length === 0) result.push(end);
      } else {
        open.push(name);
      }
      at = tag.lastIndex;
    }
    if (open.length !== 0) return null;
    if (to > at) result.push(to);
    return result;
  }

  // What the source of a top-level node starts as: the page's node name, in capitals.
  var opening = /<(!--|[A-Za-z][A-Za-z0-9-]*)/y;
  function startsAs(html, at) {
    opening.lastIndex = at;
    var match = opening.exec(html);
    if (!match) return '#TEXT';
    return match[1] === '!--' ? '#COMMENT' : match[1].toUpperCase();
  }

  // Whether `nodes` are the nodes html[from, …) splits into at `segments`: the same
  // number, each a text, comment or element of the tag its source starts with.
  function sameShape(nodes, html, from, segments) {
    if (!segments || segments.length !== nodes.length) return false;
    for (var i = 0, start = from; i < nodes.length; start = segments[i++])
      if (nodes[i].nodeName.toUpperCase() !== startsAs(html, start)) return false;
    return true;
  }

  function remember(html) {
    lastHTML = html;
    var segments = split(html, 0, html.length);
    ends = sameShape(document.body.childNodes, html, 0, segments) ? segments : null;
  }

  // Replaces the top-level nodes around the change; false when it cannot tell which,
  // else what follows the new nodes (null at the end of the body). `known` is the
  // unchanged start and end when the caller knows them.
  function updateAround(html, known) {
    if (lastHTML === null || ends === null || ends.length !== pristine.length || ends.length < 3) return false;
    var oldLength = lastHTML.length, newLength = html.length, shortest = Math.min(oldLength, newLength);
    var prefix = 0, suffix = 0;
    if (known) {
      prefix = known.prefix;
      suffix = known.suffix;
    } else {
      while (prefix < shortest && lastHTML.charCodeAt(prefix) === html.charCodeAt(prefix)) ++prefix;
      while (suffix < shortest - prefix &&
             lastHTML.charCodeAt(oldLength - 1 - suffix) === html.charCodeAt(newLength - 1 - suffix)) ++suffix;
    }
    // The nodes holding the change, and one more on each side (text may join them).
    var first = 0;
    while (first < ends.length && ends[first] <= prefix) ++first;
    var last = first;
    while (last < ends.length - 1 && ends[last] < oldLength - suffix) ++last;
    first = Math.max(0, first - 1);
    last = Math.min(ends.length - 1, last + 1);
    var from = first === 0 ? 0 : ends[first - 1], oldTo = ends[last], delta = newLength - oldLength;
    var newTo = oldTo + delta;
    if (newTo < from) return false;
    var segments = split(html, from, newTo);
    if (!segments) return false;
    // The old text of the range must still make the nodes it replaces: then its ends
    // are where the page's own parse put them, whatever the split guessed elsewhere.
    var held = parsed(lastHTML.slice(from, oldTo));
    if (held.length !== last - first + 1) return false;
    for (var k = 0; k < held.length; ++k)
      if (!held[k].isEqualNode(pristine[first + k])) return false;
    var fresh = parsed(html.slice(from, newTo));
    if (!sameShape(fresh, html, from, segments)) return false;
    var body = document.body, live = Array.prototype.slice.call(body.childNodes, first, last + 1);
    var anchor = live[live.length - 1].nextSibling;
    live.forEach(function (n) { body.removeChild(n); });
    var kept = copies(fresh), fragment = document.createDocumentFragment();
    fresh.forEach(function (n) { fragment.appendChild(n); });
    body.insertBefore(fragment, anchor);
    keepPictures(live, fresh);
    pristine.splice.apply(pristine, [first, last - first + 1].concat(kept));
    var shifted = ends.slice(last + 1).map(function (e) { return e + delta; });
    ends = ends.slice(0, first).concat(segments, shifted);
    lastHTML = html;
    parse(fresh);
    return anchor;
  }

  // The pictures of the nodes replaced, taken over by the new nodes where they are the
  // same element: a picture loaded again has no height until it loads (or fails, for
  // an address out of reach), and the page below it would jump meanwhile.
  function keepPictures(oldNodes, newNodes) {
    var pictures = function (n) {
      return n.nodeType === 1 ? Array.prototype.slice.call(n.querySelectorAll('img')) : [];
    };
    var old = {};
    oldNodes.forEach(function (n) {
      pictures(n).forEach(function (img) { (old[img.outerHTML] = old[img.outerHTML] || []).push(img); });
    });
    newNodes.forEach(function (n) {
      pictures(n).forEach(function (img) {
        var same = old[img.outerHTML];
        if (same && same.length) img.parentNode.replaceChild(same.shift(), img);
      });
    });
  }

  function parsed(html) {
    var template = document.createElement('template');
    template.innerHTML = html;
    return Array.prototype.slice.call(template.content.childNodes);
  }

  function copies(nodes) {
    return Array.prototype.map.call(nodes, function (n) { return n.cloneNode(true); });
  }

  function replaceAll(html) {
    document.body.innerHTML = html;
    pristine = copies(document.body.childNodes);
    remember(html);
    parse();
  }

  // The application's number for the body last applied; null when the body came from
  // anywhere else, so a change meant for another body is refused.
  var version = null;

  // The reader's place: the first top-level element reaching into the view, and where
  // it stands; null at the top of the page, where nothing above can move.
  function readerPlace() {
    if (!window.scrollY) return null;
    var children = document.body.children, low = 0, high = children.length;
    while (low < high) {
      var mid = (low + high) >> 1;
      if (children[mid].getBoundingClientRect().bottom <= 0) low = mid + 1; else high = mid;
    }
    return low < children.length ? { node: children[low], top: children[low].getBoundingClientRect().top } : null;
  }

  // When the nodes that changed (those just before `next`) lie above the reader's
  // place, puts the place back where it stood: what grew or shrank above the view must
  // not move what the reader sees. A place replaced itself stays where the new nodes are.
  function keepPlace(place, next) {
    if (!place || !next || !place.node.isConnected) return;
    if (next !== place.node && !(next.compareDocumentPosition(place.node) & Node.DOCUMENT_POSITION_FOLLOWING)) return;
    var moved = place.node.getBoundingClientRect().top - place.top;
    if (moved) window.scrollBy(0, moved);
  }

  function update(html, newVersion, known) {
    version = typeof newVersion === 'number' ? newVersion : null;
    var body = document.body;
    // The body changed behind our back (a note's own script): start afresh.
    if (!pristine || pristine.length !== body.childNodes.length) return replaceAll(html);
    var place = readerPlace(), next = updateAround(html, known);
    if (next !== false) return keepPlace(place, next);
    var fresh = parsed(html);
    var live = Array.prototype.slice.call(body.childNodes);
    var start = 0, oldEnd = live.length, newEnd = fresh.length;
    while (start < oldEnd && start < newEnd && pristine[start].isEqualNode(fresh[start])) ++start;
    while (oldEnd > start && newEnd > start && pristine[oldEnd - 1].isEqualNode(fresh[newEnd - 1])) {
      --oldEnd;
      --newEnd;
    }
    var anchor = oldEnd < live.length ? live[oldEnd] : null;
    for (var i = start; i < oldEnd; ++i) body.removeChild(live[i]);
    var added = fresh.slice(start, newEnd);
    var kept = copies(added);
    var fragment = document.createDocumentFragment();
    added.forEach(function (n) { fragment.appendChild(n); });
    body.insertBefore(fragment, anchor);
    keepPictures(live.slice(start, oldEnd), added);
    pristine.splice.apply(pristine, [start, oldEnd - start].concat(kept));
    remember(html);
    parse(added);
    keepPlace(place, anchor);
  }

  // The body of version `base` with its units [prefix, oldLength - suffix) replaced by
  // `middle` becomes version `newVersion`; false, changing nothing, when the page does
  // not hold `base`.
  function change(base, newVersion, prefix, suffix, oldLength, middle) {
    if (lastHTML === null || version === null || version !== base || lastHTML.length !== oldLength ||
        prefix + suffix > oldLength)
      return false;
    var html = lastHTML.slice(0, prefix) + middle + lastHTML.slice(oldLength - suffix);
    update(html, newVersion, { prefix: prefix, suffix: suffix });
    return true;
  }

  // The end offsets of the top-level nodes of `html`, or null when it does not close
  // every element it opens.
  function topLevelEnds(html) { return split(html, 0, html.length); }

  return { view: { parse: parse, update: update, change: change }, html: { topLevelEnds: topLevelEnds } };
})();
