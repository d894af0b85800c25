import test from 'node:test';
import assert from 'node:assert/strict';
import { decodePayload, knownTotal, parseJsonMessage } from '../../../UI/lib/payload.js';

const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');

test('a fresh record decodes to its seven members', () => {
  const record = decodePayload(b64('{"cbid":"7","done":0,"jsp":"","message":"","name":"","result":0,"todo":0}'));
  assert.deepEqual(record, { name: '', cbid: '7', jsp: '', message: '', result: 0, done: 0, todo: 0 });
});

test('text is decoded as UTF-8 bytes, not as Latin-1 characters', () => {
  const record = decodePayload(b64('{"cbid":"1","message":"caf\u00e9 \u201cq\u201d \\"x\\"\\\\\\n"}'));
  assert.equal(record.message, 'caf\u00e9 \u201cq\u201d "x"\\\n');
});

test('the largest result code stays unsigned', () => {
  assert.equal(decodePayload(b64('{"cbid":"","result":4294967295}')).result, 4294967295);
});

test('a total is unknown when zero or beyond exact integers', () => {
  const allBits = decodePayload(b64('{"todo":18446744073709551615}')).todo;
  for (const [todo, expected] of [[0, null], [allBits, null], [2 ** 53, null], [2 ** 53 - 1, 2 ** 53 - 1], [600000, 600000]]) {
    assert.equal(knownTotal(todo), expected, `todo ${todo}`);
  }
});

test('garbage gives null instead of throwing', () => {
  for (const input of [undefined, 42, '%%%', b64('not json'), b64('[1,2]'), b64('null')]) {
    assert.equal(decodePayload(input), null, String(input));
  }
  const wrongTypes = decodePayload(b64('{"cbid":5,"result":"x","done":-3}'));
  assert.deepEqual([wrongTypes.cbid, wrongTypes.result, wrongTypes.done], ['', 0, 0]);
  assert.equal(parseJsonMessage('{"des":'), null);
});
