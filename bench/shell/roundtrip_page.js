// Shared by both bench programs: measures command round trips from the page once it has loaded.
// `call(big)` is set by the program's own prelude; the result goes to `report(obj)`.
(function () {
  'use strict';
  window.addEventListener('load', async function () {
    var bench = window.__korviBench;
    if (!bench) return;
    // The page's clock is coarse (1 ms), so each figure is one long run divided by its calls.
    async function perCallUs(arg, n) {
      var t = performance.now();
      for (var i = 0; i < n; i++) await bench.call(arg);
      return Math.round((performance.now() - t) * 1000 / n);
    }
    var big = 'x'.repeat(64 * 1024);
    await perCallUs(null, 20);
    await perCallUs(big, 20);  // warm up
    bench.report({ smallUs: await perCallUs(null, 1000), bigUs: await perCallUs(big, 300) });
  });
})();
