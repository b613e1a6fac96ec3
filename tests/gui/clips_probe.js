// Injected by clips_window_test.py at document start of the launcher window (korvi-drive --probe). A
// clip's picture loads through the korviclip scheme, then the clips page shows the fixture clips: the
// page makes the missing thumbnail from the loopback media, the editor plays a clip, and a trim to a
// new clip adds a tile.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot, text = P.text;

  function loadImage(src) {
    return new Promise(function (resolve) {
      var img = new Image();
      img.onload = function () { resolve({ ok: true, width: img.naturalWidth, height: img.naturalHeight }); };
      img.onerror = function () { resolve({ ok: false }); };
      img.src = src;
    });
  }
  function key(k) { document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })); }

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');
    r.scheme = await loadImage('korviclip://localhost/t/One.jpg');
    r.schemeEscaped = await loadImage('korviclip://localhost/t/%4Fne.jpg?v=2');
    r.schemeMissing = await loadImage('korviclip://localhost/t/Nobody.jpg');
    r.schemeVideoPath = await loadImage('korviclip://localhost/x/One.jpg');
    r.base = window.__KORVI_CLIP_MEDIA__ || null;

    location.hash = '#/clips';
    await waitFor(function () { return all('[data-test="clip-card"]').length === 2; }, 'two tiles');
    r.names = all('[data-test="clip-name"]').map(function (e) { return e.textContent.trim(); });
    var madeThumb = await waitFor(function () {
      var img = q('[data-test="clip-card"][data-id="Two"] img[data-test="clip-thumb"]');
      return img && img.complete && img.naturalWidth > 0 ? img : null;
    }, 'the thumbnail made by the page');
    r.madeThumbSrc = madeThumb.getAttribute('src');
    r.madeThumbWidth = madeThumb.naturalWidth;
    await shot('clips-grid');

    q('[data-test="clip-card"][data-id="Two"] [data-test="clip-open"]').click();
    var video = await waitFor(function () { var v = q('[data-test="editor-video"]'); return v && v.readyState >= 1 ? v : null; },
      'the editor\'s video');
    // Sound off first: the web view plays a clip with sound only after a real gesture.
    q('[data-test="editor-mute"]').click();
    await waitFor(function () { return video.muted; }, 'the sound off');
    q('[data-test="editor-play"]').click();
    await waitFor(function () { return video.currentTime > 0.5; }, 'the clip playing');
    r.played = video.currentTime;
    video.pause();
    video.currentTime = 1;
    await waitFor(function () { return Math.abs(video.currentTime - 1) < 0.05; }, 'the seek to 1 s');
    key('i');
    video.currentTime = 3;
    await waitFor(function () { return Math.abs(video.currentTime - 3) < 0.05; }, 'the seek to 3 s');
    key('o');
    await waitFor(function () { return text('[data-test="trim-end"]') === '0:03.0'; }, 'the end mark').catch(function () {});
    r.marks = [text('[data-test="trim-start"]'), text('[data-test="trim-end"]')];
    await shot('clips-editor');
    q('[data-test="trim-new"]').click();
    await waitFor(function () { return all('[data-test="clip-card"]').length === 3; }, 'the new tile');
    r.toast = await waitFor(function () { var e = q('.toast'); return e ? e.textContent.trim() : null; }, 'the toast')
      .catch(function () { return null; });
    r.editorOn = q('[data-test="clip-editor"]') ? q('[data-test="clip-editor"]').getAttribute('data-id') : null;
    r.firstTile = q('[data-test="clip-card"]').getAttribute('data-id');
    await shot('clips-trimmed');
  });
})();
