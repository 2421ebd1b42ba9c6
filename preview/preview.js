// SPDX-License-Identifier: MIT
// The preview page's own script. The application replaces the page's body after each
// edit and then calls Preview.view.parse(), which finishes what the HTML cannot do by
// itself: math, code highlighting and wiki links, as the page flags shouldRenderMath,
// shouldHighlight and shouldWikiLink ask.
var Preview = (function () {
  'use strict';

  // Elements whose text is never read as math or wiki links.
  var skipped = { SCRIPT: 1, STYLE: 1, PRE: 1, CODE: 1, A: 1, TEXTAREA: 1 };

  function renderMath() {
    if (typeof renderMathInElement === 'function') {
      renderMathInElement(document.body);
    } else if (typeof MathJax !== 'undefined' && MathJax.Hub) {
      MathJax.Hub.Queue(['Typeset', MathJax.Hub]);
    }
  }

  function highlight() {
    if (typeof hljs === 'undefined') return;
    var blocks = document.querySelectorAll('pre code');
    for (var i = 0; i < blocks.length; ++i) hljs.highlightBlock(blocks[i]);
  }

  // [[Name]] in the text becomes a link the application opens (x-zephnote://wiki).
  function linkWikiLinks() {
    var pattern = /\[\[([^\[\]\n]+)\]\]/g;
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, {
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

  function parse() {
    if (typeof shouldRenderMath !== 'undefined' && shouldRenderMath) renderMath();
    if (typeof shouldHighlight !== 'undefined' && shouldHighlight) highlight();
    if (typeof shouldWikiLink !== 'undefined' && shouldWikiLink) linkWikiLinks();
  }

  return { view: { parse: parse } };
})();
