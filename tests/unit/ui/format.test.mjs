import test from 'node:test';
import assert from 'node:assert/strict';
import { RateMeter, formatBytes, formatDuration, formatSpeed, percentOf, shortenMiddle } from '../../../UI/lib/format.js';

test('byte counts', () => {
  const cases = [
    [0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '1.5 KB'], [600000, '586 KB'],
    [10 * 1024 * 1024, '10 MB'], [12.34 * 1024 * 1024, '12.3 MB'], [1023.97 * 1024 * 1024, '1 GB'],
    [3 * 1024 ** 3 + 1024 ** 3 / 4, '3.3 GB'], [-5, '0 B'], [NaN, '0 B'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatBytes(bytes), text, `${bytes}`);
  assert.equal(formatSpeed(2.5 * 1024 * 1024), '2.5 MB/s');
});

test('durations', () => {
  const cases = [[0, '0 s'], [0.2, '1 s'], [59, '59 s'], [60, '1 min 00 s'], [125, '2 min 05 s'], [3599, '59 min 59 s'], [3600, '1 h 00 min'], [7322, '2 h 02 min']];
  for (const [seconds, text] of cases) assert.equal(formatDuration(seconds), text, `${seconds}`);
});

test('percent is clamped and whole', () => {
  assert.deepEqual([percentOf(1, 3), percentOf(5, 0), percentOf(7, 5), percentOf(999, 1000)], [33, 0, 100, 99]);
});

test('speed and time left follow the recent samples', () => {
  const meter = new RateMeter(4000);
  meter.add(0, 0);
  assert.equal(meter.bytesPerSecond(), null);
  meter.add(100, 200);
  assert.equal(meter.bytesPerSecond(), null, 'too short a span to tell');
  for (let s = 1; s <= 10; s++) meter.add(s * 1000, s * 1000);
  assert.equal(meter.bytesPerSecond(), 1000);
  assert.equal(meter.secondsLeft(20000), 10);
  assert.equal(meter.secondsLeft(null), null);
  // A stall shows within the window instead of being averaged away.
  meter.add(10000, 14000);
  assert.ok(meter.bytesPerSecond() < 300, `rate ${meter.bytesPerSecond()}`);
});

test('a transfer that starts over resets the estimate', () => {
  const meter = new RateMeter();
  meter.add(0, 0);
  meter.add(5000, 1000);
  meter.add(100, 1500);
  assert.equal(meter.bytesPerSecond(), null);
});

test('long entry names keep both ends', () => {
  assert.equal(shortenMiddle('bin/tool', 60), 'bin/tool');
  const long = 'Product/resources/' + 'x'.repeat(80) + '/index.js';
  const short = shortenMiddle(long, 40);
  assert.equal([...short].length, 40);
  assert.ok(short.startsWith('Product/') && short.endsWith('/index.js') && short.includes('…'));
  assert.equal([...shortenMiddle('\u00e9'.repeat(50), 10)].length, 10);
});
