import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  freeSpaceMB, isDevMode, readPageSettings, readProductSettings, refusesUnverifiedHttp, urlForReport,
} from '../../../UI/lib/settings.js';

const productFile = new URL('../../../UI/product.json', import.meta.url);
const shaTool = fileURLToPath(new URL('../../../tools/set-archive-sha256', import.meta.url));

test('the shipped template fails until the archive\'s checksum is written into it', () => {
  const { problem } = readProductSettings(JSON.parse(readFileSync(productFile, 'utf8')));
  assert.match(problem, /"sha256" is still the template's placeholder/);

  const folder = mkdtempSync(join(tmpdir(), 'vrh-sha-tool-'));
  try {
    const copy = join(folder, 'product.json');
    copyFileSync(productFile, copy);
    writeFileSync(join(folder, 'setup.zip'), 'abc');
    execFileSync('python3', [shaTool, join(folder, 'setup.zip'), copy]);
    const { settings, problem: after } = readProductSettings(JSON.parse(readFileSync(copy, 'utf8')));
    assert.equal(after, undefined);
    assert.equal(settings.sha256, 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'); // sha256("abc")
    assert.ok(settings.url && settings.archive_name && settings.launcherName);
    assert.equal(typeof settings.skuSettings.installerArgs, 'string');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('plain http needs a checksum unless the product allows it', () => {
  const cases = [
    [{ url: 'http://h/a.zip', sha256: '' }, true],
    [{ url: 'HTTP://h/a.zip', sha256: '' }, true],
    [{ url: 'http://h/a.zip', sha256: 'ab'.repeat(32) }, false],
    [{ url: 'https://h/a.zip', sha256: '' }, false],
    [{ url: 'http://h/a.zip', sha256: '', allowUnverifiedHttp: true }, false],
  ];
  for (const [settings, refused] of cases) assert.equal(refusesUnverifiedHttp(settings), refused, JSON.stringify(settings));
  const read = readProductSettings({ url: 'http://h/a.zip', archive_name: 'a.zip', allowUnverifiedHttp: true });
  assert.equal(read.settings.allowUnverifiedHttp, true);
  assert.match(readProductSettings({ url: 'http://h/a.zip', archive_name: 'a.zip', allowUnverifiedHttp: 'yes' }).problem,
    /"allowUnverifiedHttp" must be true or false/);
  assert.deepEqual([readPageSettings({ errorReports: true }), readPageSettings({ errorReports: 'true' }), readPageSettings(null)],
    [{ errorReports: true }, { errorReports: false }, { errorReports: false }]);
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
    [{ ...base, proxy: 'http://buyer:s3cret@p:3128' }, /"proxy" must not carry a user name or password/],
    [{ ...base, proxy: 'HTTP://buyer@p:3128/' }, /"proxy" must not carry a user name or password/],
    [{ ...base, requiredSpaceMB: '5' }, /"requiredSpaceMB"/],
    [{ ...base, skuSettings: { installerArgs: 5 } }, /installerArgs/],
    [{ ...base, autoStart: 'yes' }, /"autoStart"/],
  ];
  for (const [raw, pattern] of cases) {
    const { problem } = readProductSettings(raw);
    assert.match(problem, pattern);
    assert.doesNotMatch(problem, /buyer|s3cret/);
  }
  // An "@" after the address is no user info: the program judges such a setting itself.
  assert.equal(readProductSettings({ ...base, proxy: 'http://p:3128/@x' }).settings.proxy, 'http://p:3128/@x');
});

test('developer mode and disk space from the system report', () => {
  const dev = [['1', true], ['10', true], ['true', true], ['TRUE', true], ['0', false], ['yes', false], [undefined, false]];
  for (const [value, expected] of dev) assert.equal(isDevMode({ VRH_IS_DEV: value }), expected, String(value));
  assert.equal(freeSpaceMB({ DriveSpace: { Drive: '/', AvaliableMB: '1536', TotalMB: '9000' } }), 1536);
  assert.equal(freeSpaceMB({}), null);
  assert.equal(freeSpaceMB({ DriveSpace: { AvaliableMB: 'many' } }), null);
  assert.equal(urlForReport('https://h/a.zip?X-Amz-Signature=secret'), 'https://h/a.zip');
});
