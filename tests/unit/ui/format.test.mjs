import test from 'node:test';
import assert from 'node:assert/strict';
import { RateMeter, formatBytes, formatDuration, formatPercent, formatSpeed, percentOf, shortenMiddle } from '../../../UI/lib/format.js';
import { useLanguage } from '../../../UI/lib/strings.js';

// The same figures in both shipped languages: 1024-based units, the language's own numbers.
test('byte counts, speeds, percents and durations in English and German', async () => {
  const german = (await import('../../../UI/lang/de.js')).default;
  const cases = [
    // [value, English, German]
    [() => formatBytes(0), '0 B', '0 B'],
    [() => formatBytes(1023), '1,023 B', '1.023 B'],
    [() => formatBytes(1024), '1 KiB', '1 KiB'],
    [() => formatBytes(1536), '1.5 KiB', '1,5 KiB'],
    [() => formatBytes(600000), '586 KiB', '586 KiB'],
    [() => formatBytes(10 * 1024 * 1024), '10 MiB', '10 MiB'],
    [() => formatBytes(12.34 * 1024 * 1024), '12.3 MiB', '12,3 MiB'],
    [() => formatBytes(1023.97 * 1024 * 1024), '1 GiB', '1 GiB'],
    [() => formatBytes(3 * 1024 ** 3 + 1024 ** 3 / 4), '3.3 GiB', '3,3 GiB'],
    [() => formatBytes(-5), '0 B', '0 B'],
    [() => formatBytes(NaN), '0 B', '0 B'],
    [() => formatSpeed(2.5 * 1024 * 1024), '2.5 MiB/s', '2,5 MiB/s'],
    [() => formatPercent(50), '50%', '50\u00a0%'],
    [() => formatDuration(0), '0 sec', '0 Sek.'],
    [() => formatDuration(0.2), '1 sec', '1 Sek.'],
    [() => formatDuration(59), '59 sec', '59 Sek.'],
    [() => formatDuration(60), '1 min 0 sec', '1 Min. 0 Sek.'],
    [() => formatDuration(125), '2 min 5 sec', '2 Min. 5 Sek.'],
    [() => formatDuration(3600), '1 hr 0 min', '1 Std. 0 Min.'],
    [() => formatDuration(7322), '2 hr 2 min', '2 Std. 2 Min.'],
  ];
  try {
    for (const [language, column] of [[null, 1], [german, 2]]) {
      useLanguage(language);
      for (const row of cases) assert.equal(row[0](), row[column], `${row[0]} in ${language ? language.lang : 'en'}`);
    }
  } finally {
    useLanguage(null);
  }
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
