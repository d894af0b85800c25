// A stand-in for the program behind the page: records what the page posts and
// answers the way the program does (base64 of UTF-8 JSON records).
import { Bridge } from '../../../UI/lib/bridge.js';

export function encodeRecord(fields) {
  const record = { cbid: '', done: 0, jsp: '', message: '', name: '', result: 0, todo: 0, ...fields };
  return Buffer.from(JSON.stringify(record), 'utf8').toString('base64');
}

export class FakeProgram {
  constructor() {
    this.posted = [];
    this.win = { chrome: { webview: { postMessage: (message) => this.posted.push(structuredClone(message)) } } };
    this.bridge = new Bridge(this.win, { sessionId: 'test' });
  }

  actions() {
    return this.posted.map((m) => m.action);
  }

  last(action) {
    const found = this.posted.filter((m) => m.action === action);
    return found[found.length - 1];
  }

  // Completion for the newest request of that action.
  complete(action, fields = {}) {
    const request = this.last(action);
    if (!request) throw new Error(`no ${action} was posted; posted: ${this.actions().join(', ')}`);
    this.win.onActionComplete(encodeRecord({ cbid: request.callbackId, ...fields }));
  }

  progress(action, fields = {}) {
    const request = this.last(action);
    this.win.onActionProgress(encodeRecord({ cbid: request.callbackId, ...fields }));
  }

  requestClose() {
    this.win.requestClose('{}');
  }
}

// Timers the test fires by hand.
export class ManualTimers {
  constructor() {
    this.pending = new Map();
    this.next = 1;
  }

  set = (fn, ms) => {
    const id = this.next++;
    this.pending.set(id, { fn, ms });
    return id;
  };

  clear = (id) => {
    this.pending.delete(id);
  };

  fireAll() {
    const due = [...this.pending.values()];
    this.pending.clear();
    for (const { fn } of due) fn();
  }
}
