/*
 * Holds both directions of the page channel: a constant script that installs the global, and a
 * builder for the small scripts that deliver events to it. The page's invoke() posts JSON text and
 * parses the reply, while event_dispatch_script() calls the page's dispatch(). Delivery thus
 * depends on the installed script having run in that window first.
 */
#include "linux/ipc_page_script.hpp"

namespace korvi::shell {

// A second run in the same window returns at once, so listeners already registered stay. The
// script takes hold of postMessage, JSON.parse and JSON.stringify at the start, so later
// replacements by the page do not affect it. dispatch() walks a copy of the list, which lets a
// handler unlisten during delivery without the next one being skipped, and it rethrows a handler's
// error from a timer so that the loop goes on.
std::string_view ipc_page_script() {
    static constexpr std::string_view script = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KORVI_IPC__')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.korvi;
  if (!channel || typeof channel.postMessage !== 'function') return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse, stringify = JSON.stringify;
  var listeners = new Map();

  function failure(e) {
    var text = (e !== null && typeof e === 'object' && typeof e.message === 'string') ? e.message : String(e);
    try { return parse(text); } catch (_) { return text; }
  }

  function invoke(cmd, args) {
    var text;
    try {
      text = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message !== undefined ? e.message : e));
    }
    var sent;
    try { sent = post(text); } catch (e) { return Promise.reject(failure(e)); }
    return Promise.resolve(sent).then(answer, function (e) { throw failure(e); });
  }

  // The shell answers with the command's JSON text, parsed here so that objects keep the order of
  // their members as the core wrote them.
  function answer(text) {
    if (text === undefined || text === null) return null;
    if (typeof text !== 'string') return text;
    try { return parse(text); } catch (_) { throw 'the answer is not JSON'; }
  }

  function listen(event, handler) {
    var name = String(event);
    if (typeof handler !== 'function') throw new TypeError('listen needs a function');
    var list = listeners.get(name);
    if (!list) { list = []; listeners.set(name, list); }
    var entry = { handler: handler };
    list.push(entry);
    return function unlisten() {
      var current = listeners.get(name);
      if (!current) return;
      var i = current.indexOf(entry);
      if (i >= 0) current.splice(i, 1);
      if (current.length === 0) listeners.delete(name);
    };
  }

  function dispatch(event, payload) {
    var list = listeners.get(String(event));
    if (!list) return;
    list.slice().forEach(function (entry) {
      try { entry.handler(payload); } catch (e) { setTimeout(function () { throw e; }, 0); }
    });
  }

  Object.defineProperty(window, '__KORVI_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, dispatch: dispatch }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";
    return script;
}

namespace {
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Control characters, and the bytes of U+2028/U+2029 are left as they are (valid in
                // string literals since ES2019); anything below 0x20 is escaped.
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}
}  // namespace

std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
    std::string out;
    // The 96 covers the fixed text and the quotes; a name with many escapes only makes the string
    // grow.
    out.reserve(event.size() + payload_json.size() + 96);
    // The test on i makes the script do nothing in a window where the global was not installed.
    out += "(function(i){if(i)i.dispatch(";
    append_json_string(out, event);
    out += ",(";
    // The payload goes in unescaped, so it must be one complete JSON text. An empty one is sent as
    // null: event a"b then calls i.dispatch("a\"b",(null)), with a line break after null.
    out += payload_json.empty() ? std::string_view("null") : payload_json;
    out += "\n));})(window.__KORVI_IPC__);";
    return out;
}

}  // namespace korvi::shell
