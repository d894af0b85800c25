// Records everything the native side sends, answers the close request as told, and turns the
// page green once the first reply has arrived (a signal a screenshot can see).
window.events = [];
window.answerClose = 'doClose';

function decodePayload(payload) {
  const bytes = Uint8Array.from(atob(payload), (c) => c.charCodeAt(0));
  return JSON.parse(new TextDecoder().decode(bytes));
}

window.onActionProgress = (payload) => events.push({ kind: 'progress', record: decodePayload(payload) });
window.onActionComplete = (payload) => {
  const record = decodePayload(payload);
  events.push({ kind: 'complete', record });
  if (record.cbid === 'after-menu') document.body.classList.add('after-menu');
  if (record.cbid === 'boot') {
    document.body.classList.add('ready');
    document.getElementById('status').textContent = 'ready';
    window.ready = true;
  }
};
window.requestClose = (payload) => {
  events.push({ kind: 'close', payload });
  if (window.answerClose) window.chrome.webview.postMessage({ action: window.answerClose });
};

window.chrome.webview.postMessage({ action: 'doCancel', callbackId: 'boot' });

// A right click is followed by a request whose answer turns the page blue: a test without a
// WebDriver then knows the program has handled everything the click caused.
document.addEventListener('contextmenu', () => {
  setTimeout(() => window.chrome.webview.postMessage({ action: 'doCancel', callbackId: 'after-menu' }), 0);
});
