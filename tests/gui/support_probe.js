// Injected by support_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in, opens a ticket and replies to it with one picture, attaches two
// FiveM logs through the logs dialog, then chooses Vardel Voice and walks the development hub, which keeps
// to region en; then the same screens in Bosnian. Each screen's picture is taken in both languages.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, type = P.type, sleep = P.sleep, shot = P.shot, text = P.text;
  // A 1x1 PNG, as a player's screenshot.
  var PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

  function choose(sel, value) {
    var el = q(sel);
    if (!el) throw new Error('no ' + sel);
    el.value = value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }
  function pick(sel, name, base64) {
    var bytes = Uint8Array.from(atob(base64), function (c) { return c.charCodeAt(0); });
    var files = new DataTransfer();
    files.items.add(new File([bytes], name, { type: 'image/png' }));
    var input = q(sel);
    if (!input) throw new Error('no ' + sel);
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }
  // A picture of the screen without the passing notice over it (a click dismisses one).
  async function picture(name) {
    var toast = q('.toast');
    if (toast) toast.click();
    await waitFor(function () { return !q('.toast'); }, 'the notice gone', 5000).catch(function () {});
    await shot(name);
  }
  async function prefs() {
    return window.__KORVI_IPC__.invoke('get_prefs', {});
  }
  async function setting(which, check) {
    location.hash = '#/settings';
    await waitFor(function () { return q('[data-test="' + which + '"]'); }, 'the settings');
    q('[data-test="' + which + '"]').click();
    await waitFor(function () { var b = q('[data-test="' + which + '"]'); return b && b.classList.contains('current'); }, which);
    var saved = await prefs();
    if (!check(saved)) throw new Error(which + ' was not saved: ' + JSON.stringify(saved));
  }

  // The hub's three screens; answers what each showed.
  async function hub(lang, r) {
    location.hash = '#/dev/bugs';
    await waitFor(function () { return all('[data-test="bug-row"]').length === 2 && text('[data-test="bug-figures"] .value') === '41'; }, 'the bug list');
    r['bugRow_' + lang] = text('[data-test="bug-row"] strong');
    await picture('window-support-bugs-' + lang);

    location.hash = '#/dev/bugs/12';
    await waitFor(function () {
      return q('[data-test="dev-panel"]') && q('[data-test="fix-panel"]') && q('[data-test="screenshot"] img') && all('[data-test="comment"]').length >= 2;
    }, 'the bug report with the developers\' panels');
    r['bugTitle_' + lang] = text('[data-test="bug-title"]');
    r['verdict_' + lang] = text('[data-test="ai-check"] .support-text');
    r['picture_' + lang] = (q('[data-test="screenshot"] img').getAttribute('src') || '').slice(0, 22);
    await picture('window-support-bug-detail-' + lang);

    location.hash = '#/dev/triage';
    await waitFor(function () { return all('[data-test="triage-row"]').length === 3; }, 'the triage queue');
    await picture('window-support-triage-' + lang);
  }

  // A +1 and a developers-only comment on one report, and a screenshot added to the player's own.
  async function onReports(r) {
    location.hash = '#/dev/bugs/12';
    await waitFor(function () { return q('[data-test="confirm"]') && all('[data-test="comment"]').length >= 2; }, 'the report');
    q('[data-test="confirm"]').click();
    await waitFor(function () { return text('[data-test="confirm-card"] strong') === '4'; }, 'the +1 counted');
    type('[data-test="comment-text"]', '  Happens at the Legion ATM only  ');
    q('[data-test="comment-internal"]').click();
    await sleep(50);
    q('[data-test="post-comment"]').click();
    // The field empties once the portal took the comment.
    await waitFor(function () { return q('[data-test="comment-text"]').value === ''; }, 'the comment posted');
    r.commented = true;

    location.hash = '#/dev/bugs/15';
    await waitFor(function () { return q('[data-test="upload-shots"]'); }, 'the player\'s own report');
    pick('[data-test="screenshots"] [data-test="file-input"]', 'door.png', PNG);
    await waitFor(function () { return !q('[data-test="upload-shots"]').disabled; }, 'the picked screenshot');
    q('[data-test="upload-shots"]').click();
    r.shotsAdded = await waitFor(function () { return text('.toast'); }, 'the upload\'s notice');
  }

  // The ticket and appeal screens; answers what the ticket showed.
  async function support(lang, r) {
    location.hash = '#/support/41';
    await waitFor(function () { return all('[data-test="ticket-event"]').length === 2 && q('[data-test="attachments"]'); }, 'the ticket');
    r['staffReply_' + lang] = text('[data-test="ticket-event"] .support-text');
    await picture('window-support-ticket-' + lang);

    location.hash = '#/appeals';
    await waitFor(function () { return q('[data-test="punishment"]') && q('[data-test="appeal-row"]'); }, 'the appeals');
    await picture('window-support-appeals-' + lang);
    location.hash = '#/appeals/12';
    await waitFor(function () { return q('[data-test="escalate-form"]') && q('[data-test="appeal-summary"]'); }, 'the appeal');
    await picture('window-support-appeal-' + lang);
  }

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    // A new ticket, then a reply with one picture.
    location.hash = '#/support';
    await waitFor(function () { return q('[data-test="ticket-row"]'); }, 'the ticket list');
    await picture('window-support-list-en');
    q('[data-test="new-ticket"]').click();
    await waitFor(function () { return q('[data-test="ticket-form"]'); }, 'the new-ticket form');
    choose('[data-test="ticket-category"]', 'account');
    type('[data-test="ticket-subject"]', '  Two-step sign-in lost  ');
    type('[data-test="ticket-description"]', '  My phone broke and I cannot sign in to the control panel any more.  ');
    await sleep(50);
    q('[data-test="send-ticket"]').click();
    await waitFor(function () { return location.hash === '#/support/41' && q('[data-test="reply-form"]'); }, 'the new ticket');
    r.opened = location.hash;

    type('[data-test="reply-text"]', '  The plate is KRV 123  ');
    pick('[data-test="reply-form"] [data-test="file-input"]', 'plate.png', PNG);
    await waitFor(function () { return q('[data-test="reply-form"] [data-test="picked-file"]'); }, 'the picked picture');
    await sleep(50);
    q('[data-test="send-reply"]').click();
    await waitFor(function () { return q('[data-test="reply-text"]').value === '' && !q('[data-test="reply-form"] [data-test="picked-file"]'); }, 'the reply sent');
    r.replied = true;

    // Two FiveM logs through the logs dialog.
    q('[data-test="attach-logs"]').click();
    await waitFor(function () { return all('[data-test="log-file"]').length === 2; }, 'the log files');
    r.preselected = all('[data-test="log-file"]').filter(function (l) { return l.querySelector('input').checked; }).map(function (l) { return l.textContent.trim(); });
    var boxes = all('[data-test="log-file"] input');
    boxes.forEach(function (b) { if (!b.checked) b.click(); });
    await sleep(50);
    q('[data-test="logs-preview"]').click();
    await waitFor(function () { return all('[data-test="log-preview"]').length === 2; }, 'the previews');
    r.preview = all('[data-test="log-preview"]').map(function (p) { return p.textContent; }).join('\n');
    q('[data-test="logs-consent"]').click();
    type('[data-test="logs-note"]', '  crashed at the bank  ');
    await sleep(50);
    await picture('window-support-logs-en');
    q('[data-test="logs-attach"]').click();
    await waitFor(function () { return !q('[data-test="logs-dialog"]') || q('[data-test="logs-attach-error"]'); }, 'the logs attached');
    r.logsError = text('[data-test="logs-attach-error"]');
    r.logsToast = text('.toast');

    await support('en', r);

    // Vardel Voice chosen: the hub still works against region en.
    await setting('region-vc', function (p) { return p.region === 'vc'; });
    r.regionForHub = (await prefs()).region;
    await hub('en', r);
    await onReports(r);

    await setting('lang-bs', function (p) { return p.language === 'bs'; });
    await hub('bs', r);
    await support('bs', r);
    r.last = await prefs();
  }, function (r) {
    // What the screen showed when a step waited in vain.
    r.page = (document.querySelector('main') || document.body).innerText.slice(0, 1500);
  });
})();
