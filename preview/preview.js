// SPDX-License-Identifier: MIT
// The preview page's own script. After each edit the application hands the page the
// body's new HTML (Preview.view.update), which replaces only the top-level nodes whose
// HTML changed, and then finishes what the HTML cannot do by itself: math, code
// highlighting and wiki links, as the page flags shouldRenderMath, shouldHighlight and
// shouldWikiLink ask. Preview.view.parse() does the finishing for the whole body.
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

  function copies(nodes) {
    return Array.prototype.map.call(nodes, function (n) { return n.cloneNode(true); });
  }

  function replaceAll(html) {
    document.body.innerHTML = html;
    pristine = copies(document.body.childNodes);
    parse();
  }

  function update(html) {
    var body = document.body;
    // The body changed behind our back (a note's own script): start afresh.
    if (!pristine || pristine.length !== body.childNodes.length) return replaceAll(html);
    var template = document.createElement('template');
    template.innerHTML = html;
    var fresh = Array.prototype.slice.call(template.content.childNodes);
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
    pristine.splice.apply(pristine, [start, oldEnd - start].concat(kept));
    parse(added);
  }

  return { view: { parse: parse, update: update } };
})();
