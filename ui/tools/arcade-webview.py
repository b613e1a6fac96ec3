#!/usr/bin/python3
"""Replays an arcade script inside a WebKitGTK web view and prints the checksum trace as JSON.

usage: arcade-webview.py BUNDLE.js SCRIPT.json [MATHS]
       arcade-webview.py BUNDLE.js --bench TICKS RUNS   (prints [full ms/tick list, reference list])

With MATHS, prints [checksums, maths trace of MATHS arguments] instead of the checksums alone.

BUNDLE.js is the simulation as one browser script (arcade-run.mjs --bundle); it defines
ArcadeReplay. Needs a display (the test tiers run under Xvfb).
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def main():
    # Only the result goes to standard output. The web view's own processes inherit descriptor 1, and
    # anything they print there would land inside the result, which is larger than one pipe write.
    result = os.fdopen(os.dup(1), "w", encoding="utf-8")
    os.dup2(2, 1)
    bundle = open(sys.argv[1], encoding="utf-8").read()
    bench = sys.argv[2] == "--bench"
    script = "" if bench else open(sys.argv[2], encoding="utf-8").read()
    page = (
        "<!doctype html><meta charset=utf-8><title>arcade</title><script>"
        + bundle.replace("</script", "<\\/script")
        + "</script>"
    )
    outcome = {"code": 1}
    view = WebKit2.WebView()
    window = Gtk.OffscreenWindow()
    window.add(view)
    window.show_all()

    def finished(v, res):
        try:
            value = v.evaluate_javascript_finish(res)
            result.write(value.to_string() + "\n")
            result.flush()
            outcome["code"] = 0
        except GLib.Error as e:
            sys.stderr.write("web view: %s\n" % e.message)
        Gtk.main_quit()

    def loaded(v, event):
        if event != WebKit2.LoadEvent.FINISHED:
            return
        call = "JSON.stringify(ArcadeReplay.replay(%s).checksums)" % script
        if bench:
            call = (
                "(() => { const f = [], r = [], now = () => performance.now();"
                " for (let k = 0; k < %d; k++) { f.push(ArcadeReplay.benchMatch(4, true, %d, now));"
                " r.push(ArcadeReplay.benchMatch(1, false, %d, now)); } return JSON.stringify([f, r]); })()"
            ) % (int(sys.argv[4]), int(sys.argv[3]), int(sys.argv[3]))
        elif len(sys.argv) > 3:
            call = "JSON.stringify([ArcadeReplay.replay(%s).checksums, ArcadeReplay.mathsTrace(%d)])" % (
                script, int(sys.argv[3]))
        v.evaluate_javascript(call, -1, None, None, None, finished)

    def timeout():
        sys.stderr.write("web view: timed out\n")
        Gtk.main_quit()
        return False

    view.connect("load-changed", loaded)
    view.load_html(page, "http://127.0.0.1/")
    GLib.timeout_add_seconds(600, timeout)
    Gtk.main()
    return outcome["code"]


if __name__ == "__main__":
    sys.exit(main())
