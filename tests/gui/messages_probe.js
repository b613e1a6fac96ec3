// Injected by messages_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in, walks the messages page, sends a direct message and a group
// message, and takes a picture of each tab.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, type = P.type, sleep = P.sleep, shot = P.shot, text = P.text;

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    location.hash = '#/messages';
    await waitFor(function () { return all('[data-test="inbox-thread"]').length === 2; }, 'the inbox');
    r.subject = text('[data-test="inbox-thread"] strong');
    await shot('window-messages-inbox');

    q('[data-test="msgtab-dms"]').click();
    await waitFor(function () { return q('[data-test="dm-conversation"]'); }, 'the conversations');
    q('[data-test="dm-conversation"]').click();
    await waitFor(function () { return all('[data-test="dm-message"]').length >= 2; }, 'the conversation');
    type('[data-test="dm-draft"]', '  on my way  ');
    await sleep(50);
    q('[data-test="dm-send"]').click();
    await waitFor(function () { return q('[data-test="dm-draft"]').value === ''; }, 'the message sent');
    r.dmSent = true;
    await shot('window-messages-dms');

    q('[data-test="msgtab-groups"]').click();
    await waitFor(function () { return q('[data-test="group"]'); }, 'the groups');
    q('[data-test="group"]').click();
    await waitFor(function () { return q('[data-test="group-message"]'); }, 'the group');
    type('[data-test="group-draft"]', 'hello all');
    await sleep(50);
    q('[data-test="group-send"]').click();
    await waitFor(function () { return q('[data-test="group-draft"]').value === ''; }, 'the group message sent');
    r.groupSent = true;
    await shot('window-messages-groups');

    q('[data-test="msgtab-alerts"]').click();
    await waitFor(function () { return all('[data-test="notification"]').length === 3; }, 'the notifications');
    await shot('window-messages-notifications');
  });
})();
