import test from 'node:test';
import assert from 'node:assert/strict';
import { Bridge } from '../../../UI/lib/bridge.js';
import { encodeRecord } from './fake_program.mjs';

function fakeWindow() {
  const posted = [];
  return { posted, chrome: { webview: { postMessage: (m) => posted.push(m) } } };
}

test('requests carry the action and a fresh callbackId; replies reach their own handlers', () => {
  const win = fakeWindow();
  const bridge = new Bridge(win, { sessionId: 's' });
  const seen = [];
  const a = bridge.request('doDownload', { fetchDownloadConfig: { url: 'u' } }, {
    progress: (r) => seen.push(['a-progress', r.done]),
    complete: (r) => seen.push(['a-complete', r.result]),
  });
  const b = bridge.request('doGetSysInfo', {}, { complete: (r) => seen.push(['b', r.message]) });
  assert.notEqual(a, b);
  assert.deepEqual(win.posted[0], { fetchDownloadConfig: { url: 'u' }, action: 'doDownload', callbackId: a });

  win.onActionProgress(encodeRecord({ cbid: a, done: 5 }));
  win.onActionComplete(encodeRecord({ cbid: b, message: 'x' }));
  win.onActionComplete(encodeRecord({ cbid: a, result: 1602 }));
  win.onActionProgress(encodeRecord({ cbid: a, done: 9 })); // after the completion: nobody listens
  assert.deepEqual(seen, [['a-progress', 5], ['b', 'x'], ['a-complete', 1602]]);
});

test('foreign or broken replies are left alone', () => {
  const win = fakeWindow();
  const bridge = new Bridge(win, { sessionId: 's' });
  const unknown = [];
  bridge.onUnknownReply = (record) => unknown.push(record.cbid);
  let called = false;
  bridge.request('doCleanUp', {}, { complete: () => { called = true; } });
  win.onActionComplete(encodeRecord({ cbid: 'other-1' }));
  win.onActionComplete('not base64!');
  assert.equal(called, false);
  assert.deepEqual(unknown, ['other-1']);
});

test('the close request reaches the page', () => {
  const win = fakeWindow();
  const bridge = new Bridge(win);
  let asked = 0;
  bridge.onCloseRequest = () => asked++;
  win.requestClose('{}');
  assert.equal(asked, 1);
});

test('without the channel nothing is posted or kept', () => {
  const win = {};
  const bridge = new Bridge(win, { sessionId: 's' });
  assert.equal(bridge.post({ action: 'doClose' }), false);
  bridge.request('doGetSysInfo', {}, {});
  assert.equal(bridge.pending.size, 0);
});
