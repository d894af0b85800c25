// The page's side of the program's message channel: requests go out through
// chrome.webview.postMessage, replies come back through three window routines.
import { decodePayload } from './payload.js';

export class Bridge {
  constructor(win, { sessionId = randomId(win) } = {}) {
    this.win = win;
    this.sessionId = sessionId;
    this.nextId = 1;
    this.pending = new Map();
    this.onCloseRequest = () => {};
    this.onUnknownReply = () => {};
    win.onActionProgress = (b64) => this.deliver(b64, false);
    win.onActionComplete = (b64) => this.deliver(b64, true);
    win.requestClose = () => this.onCloseRequest();
  }

  get available() {
    const webview = this.win.chrome && this.win.chrome.webview;
    return Boolean(webview && typeof webview.postMessage === 'function');
  }

  // Fire and forget: actions that never reply.
  post(message) {
    if (!this.available) return false;
    this.win.chrome.webview.postMessage(message);
    return true;
  }

  // Sends an action that replies; handlers: { progress(record), complete(record) }.
  request(action, members, handlers) {
    const callbackId = `${this.sessionId}-${this.nextId++}`;
    this.pending.set(callbackId, handlers);
    if (!this.post({ ...members, action, callbackId })) this.pending.delete(callbackId);
    return callbackId;
  }

  // Takes over the reports of a request a previous load of the page made.
  adopt(callbackId, handlers) {
    this.pending.set(callbackId, handlers);
  }

  forget(callbackId) {
    this.pending.delete(callbackId);
  }

  deliver(b64, final) {
    const record = decodePayload(b64);
    if (!record) return;
    const handlers = this.pending.get(record.cbid);
    if (!handlers) {
      this.onUnknownReply(record, final);
      return;
    }
    if (final) this.pending.delete(record.cbid);
    const handler = final ? handlers.complete : handlers.progress;
    if (handler) handler(record);
  }
}

function randomId(win) {
  const bytes = new Uint8Array(6);
  const cryptoApi = (win && win.crypto) || globalThis.crypto;
  cryptoApi.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
