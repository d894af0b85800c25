import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { freeSpaceMB, isDevMode, readProductSettings, urlForReport } from '../../../UI/lib/settings.js';

const productFile = new URL('../../../UI/product.json', import.meta.url);

test('the shipped product.json is valid', () => {
  const { settings, problem } = readProductSettings(JSON.parse(readFileSync(productFile, 'utf8')));
  assert.equal(problem, undefined);
  assert.ok(settings.url && settings.archive_name && settings.launcherName);
  assert.equal(typeof settings.skuSettings.installerArgs, 'string');
});

test('defaults for optional fields', () => {
  const { settings } = readProductSettings({ url: 'http://127.0.0.1:1/a.zip', archive_name: 'a.zip' });
  assert.deepEqual(settings, {
    productName: '', url: 'http://127.0.0.1:1/a.zip', archive_name: 'a.zip', sha256: '', proxy: 'none', requiredSpaceMB: 0,
    launcherName: 'Setup.exe', skuSettings: { installerArgs: '' }, autoStart: true,
  });
  const upper = readProductSettings({ url: 'https://x/a.zip', archive_name: 'a.zip', sha256: 'AB'.repeat(32), autoStart: false });
  assert.equal(upper.settings.sha256, 'ab'.repeat(32));
  assert.equal(upper.settings.autoStart, false);
});

test('unusable settings are named', () => {
  const base = { url: 'https://x/a.zip', archive_name: 'a.zip' };
  const cases = [
    [null, /JSON object/],
    [{ archive_name: 'a.zip' }, /"url" is missing/],
    [{ ...base, url: 'file:///etc/passwd' }, /"url" must start/],
    [{ ...base, archive_name: 3 }, /"archive_name" must be text/],
    [{ ...base, sha256: 'abc' }, /"sha256"/],
    [{ ...base, proxy: 3128 }, /"proxy" must be text/],
    [{ ...base, requiredSpaceMB: '5' }, /"requiredSpaceMB"/],
    [{ ...base, skuSettings: { installerArgs: 5 } }, /installerArgs/],
    [{ ...base, autoStart: 'yes' }, /"autoStart"/],
  ];
  for (const [raw, pattern] of cases) assert.match(readProductSettings(raw).problem, pattern);
});

test('developer mode and disk space from the system report', () => {
  const dev = [['1', true], ['10', true], ['true', true], ['TRUE', true], ['0', false], ['yes', false], [undefined, false]];
  for (const [value, expected] of dev) assert.equal(isDevMode({ VRH_IS_DEV: value }), expected, String(value));
  assert.equal(freeSpaceMB({ DriveSpace: { Drive: '/', AvaliableMB: '1536', TotalMB: '9000' } }), 1536);
  assert.equal(freeSpaceMB({}), null);
  assert.equal(freeSpaceMB({ DriveSpace: { AvaliableMB: 'many' } }), null);
  assert.equal(urlForReport('https://h/a.zip?X-Amz-Signature=secret'), 'https://h/a.zip');
});
