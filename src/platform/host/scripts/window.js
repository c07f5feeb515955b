// The main window as the page sees it: its label and its focus changes, then the bridge object
// is frozen. Injected after the command bridge, into our own top frame only.
(function () {
  'use strict';
  var bridge = window.__TESSARIN__;
  if (window.top !== window || !bridge || Object.isFrozen(bridge)) return;
  bridge.currentWindow = Object.freeze({
    label: 'main',
    // handler(focused: boolean); answers the unlisten function.
    onFocusChanged: function (handler) {
      return bridge.listen('window://focus-changed', function (event) {
        handler(Boolean(event.payload && event.payload.focused));
      });
    },
  });
  Object.freeze(bridge);
})();
