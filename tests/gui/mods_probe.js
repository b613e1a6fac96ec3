// Injected by mods_window_test at document start of the launcher window (korvi-drive --probe): signs in,
// opens the mods page, installs a pack from the file-host stand-in while watching its progress (reported
// at once, so that the test lets the download finish), and reports each step through korviProbe with a
// picture of each screen.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, text = P.text, waitFor = P.waitFor, shot = P.shot;

  P.run(async function (r) {
    await P.signIn('ana', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');
    location.hash = '#/mods';
    await waitFor(function () { return q('[data-test="mods-grid"]'); }, 'the mods grid');
    r.count = text('[data-test="mods-count"]');
    r.requiredOn = text('[data-mod="skies"] [data-test="required-on"]');
    await shot('window-mods');
    q('[data-mod="sounds"] [data-test="install"]').click();
    // The file host holds the pack's last bytes until this line has been seen, however slowly the page runs.
    var line = await waitFor(function () { return text('[data-test="mods-progress"]'); }, 'the download progress');
    r.progress = line;
    await shot('window-mods-downloading');
    await P.report({ progressSeen: true });
    await waitFor(function () { return !q('[data-test="mods-progress"]') && text('[data-mod="sounds"] [data-test="state"]') === 'Installed'; },
      'the installed state');
    r.state = text('[data-mod="sounds"] [data-test="state"]');
    r.countAfter = text('[data-test="mods-count"]');
    r.error = text('[data-test="mods-error"]') || undefined;
    await shot('window-mods-installed');
  });
})();
