// The page's command bridge, injected at document start into our own top frame only.
// window.__TESSARIN__.invoke(cmd, args) -> Promise: resolves with the command's JSON answer,
// rejects with its error text (a plain string). window.__TESSARIN__.listen(event, handler) ->
// unlisten function; the handler receives {event, payload}. Every message carries the
// per-launch secret, which frames without this script cannot know.
(function () {
  'use strict';
  if (window.top !== window || window.__TESSARIN__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tessarin;
  if (!channel) return;
  var secret = '@TESSARIN_LAUNCH_SECRET@';
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var isView = ArrayBuffer.isView;
  var listeners = new Map();

  function errorText(reason) {
    if (typeof reason === 'string') return reason;
    if (reason && typeof reason.message === 'string') return reason.message;
    return String(reason);
  }

  function invoke(cmd, args) {
    var raw = args instanceof ArrayBuffer || isView(args);
    var message;
    try {
      message = stringify({
        secret: secret,
        cmd: String(cmd),
        args: raw ? null : args === undefined ? {} : args,
        raw: raw,
      });
    } catch (e) {
      return PromiseCtor.reject(errorText(e));
    }
    return post(message).then(
      function (reply) {
        var answer = parse(reply);
        if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
        return answer.ok;
      },
      function (reason) {
        throw errorText(reason);
      },
    );
  }

  function listen(event, handler) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    var entry = { handler: handler };
    set.add(entry);
    return function unlisten() {
      set.delete(entry);
    };
  }

  // Called by the native side (evaluate_javascript) for every event.
  function emit(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry.handler({ event: event, payload: payload });
      } catch (e) {
        setTimeout(function () {
          throw e;
        });
      }
    });
  }

  Object.defineProperty(window, '__TESSARIN__', {
    value: { invoke: invoke, listen: listen, emit: emit },
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
