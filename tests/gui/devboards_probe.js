// Injected by devboards_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in, reports a bug to KorviAssist AI (a new chat, one message, and
// the poll that brings the answer), then votes for an idea and opens it, with pictures on the way.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot, text = P.text;

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    location.hash = '#/dev/report';
    r.greeting = await waitFor(function () { return text('[data-test="chat-message"] [data-test="chat-text"]'); }, 'the new chat');
    P.type('[data-test="chat-input"]', '  The ATM on Legion Square takes my money twice.  ');
    await waitFor(function () { var b = q('[data-test="chat-send"]'); return b && !b.disabled; }, 'Send');
    q('[data-test="chat-send"]').click();
    await waitFor(function () { return q('[data-test="chat-thinking"]') || all('[data-test="chat-message"]').length >= 3; }, 'the message sent');
    if (q('[data-test="chat-thinking"]')) {
      r.thinkingLabel = text('[data-test="chat-thinking"]');
      await shot('window-report-chat-thinking');
    }
    await waitFor(function () { return all('[data-test="chat-message"]').length >= 3; }, 'the answer');
    var texts = all('[data-test="chat-text"]').map(function (e) { return e.textContent; });
    r.answer = texts[2];
    r.messages = texts.length;
    r.threadImages = all('[data-test="chat-thread"] img').length;
    r.bugLink = text('[data-test="chat-bug"]');
    r.composerEmpty = q('[data-test="chat-input"]').value === '';
    await shot('window-report-chat-answered');

    location.hash = '#/dev/ideas';
    await waitFor(function () { return q('[data-test="board-row"] [data-test="vote"]'); }, 'the ideas');
    q('[data-test="board-row"] [data-test="vote"]').click();
    r.voteCount = await waitFor(function () {
      var c = text('[data-test="board-row"] [data-test="vote-count"]');
      return c === '13' ? c : null;
    }, 'the vote');
    r.votePressed = q('[data-test="board-row"] [data-test="vote"]').getAttribute('aria-pressed');
    q('[data-test="board-row"]').click();
    await waitFor(function () { return q('[data-test="board-modal"] [data-test="comments"]'); }, 'the idea');
    r.comments = all('[data-test="board-modal"] [data-test="comment-body"]').map(function (e) { return e.textContent; });
    await shot('window-ideas-modal');
  });
})();
