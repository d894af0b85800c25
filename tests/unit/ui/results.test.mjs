import test from 'node:test';
import assert from 'node:assert/strict';
import { describeResult, detailsText, hexCode, installSucceeded, needsRestart } from '../../../UI/lib/results.js';
import { strings, t } from '../../../UI/lib/strings.js';

test('every code the program sends has its own sentence', () => {
  const cases = [
    ['download', 1602, '', strings.downloadCancelled],
    ['download', 404, '', t('downloadNotThere', { code: 404 })],
    ['download', 410, '', t('downloadNotThere', { code: 410 })],
    ['download', 403, '', t('downloadRefused', { code: 403 })],
    ['download', 401, '', t('downloadRefused', { code: 401 })],
    ['download', 407, '', strings.downloadProxyAuth],
    ['download', 503, '', t('downloadServerTrouble', { code: 503 })],
    ['download', 429, '', t('downloadHttpError', { code: 429 })],
    ['download', 12029, '', t('downloadCannotReach')],
    ['download', 12030, '', strings.downloadConnectionLost],
    ['download', 12007, '', strings.downloadNameNotResolved],
    ['download', 12002, '', strings.downloadTimeout],
    ['download', 12175, '', strings.downloadSecureFailure],
    ['download', 12152, '', strings.downloadBadResponse],
    ['download', 112, '', t('downloadDiskFull')],
    ['download', 5, '', t('downloadNoRight')],
    ['download', 23, 'integrity', strings.downloadIntegrity],
    ['download', 82, '', strings.downloadFolderFailed],
    ['download', 87, '', strings.downloadBadName],
    ['download', 1460, 'Too many transient errors, aborting download ', strings.downloadTimeout],
    ['download', 1460, 'Too many transient errors, aborting download 0x80072EE7. ', strings.downloadNameNotResolved],
    ['download', 1460, 'Too many transient errors, aborting download 0x80072efd. x', t('downloadCannotReach')],
    ['download', 1603, 'Download interrupted, unknown state', strings.downloadInterrupted],
    ['download', 1604, '', strings.downloadNoDetails],
    ['download', 31, '', strings.downloadOther],
    ['extract', 1602, 'Files not prepared', strings.extractCancelled],
    ['extract', 2, 'Error reading file, can not extract installation', strings.extractUnreadable],
    ['extract', 2, 'Error reading file, can not extract installation (the file is an HTML page, not a ZIP archive)',
      t('loginPage')],
    ['extract', 1632, 'Files not prepared', strings.extractEntryFailed],
    ['extract', 112, '', strings.extractDiskFull],
    ['extract', 9, '', strings.extractOther],
    ['install', 404, '', t('installMissing', { launcher: 'setup.sh' })],
    ['install', 120, '', strings.installNotStarted],
    ['install', 1602, '', strings.installCancelled],
    ['install', 9, '', t('installUnknownReport', { code: 9 })],
    ['install', 4294967295, '', t('installUnknownReport', { code: 4294967295 })],
  ];
  for (const [step, code, message, sentence] of cases) {
    assert.equal(describeResult(step, code, message, { launcherName: 'setup.sh', reportsOffered: true }), sentence,
      `${step} ${code}`);
  }
});

test('sentences have no unfilled placeholders', () => {
  for (const [step, code] of [['download', 500], ['install', 404], ['install', 3]]) {
    assert.doesNotMatch(describeResult(step, code, '', { launcherName: 'x' }), /\{\w+\}/);
  }
});

test('the details show the code in both forms and the message', () => {
  assert.equal(hexCode(4294967295), '0xFFFFFFFF');
  assert.equal(hexCode(404), '0x194');
  assert.equal(detailsText({ step: 'download', code: 404, message: 'Not Found' }),
    'Code: 404 (0x194)\nStep: download\nMessage: Not Found');
});

test('installer codes that mean installed', () => {
  assert.deepEqual([0, 3010, 1641, 1, 1602].map(installSucceeded), [true, true, true, false, false]);
  assert.deepEqual([0, 3010].map(needsRestart), [false, true]);
});

test('installer exit codes say what happened and what to do', () => {
  const named = {
    1603: 'fatal error', 1618: 'Another installation is already running', 1619: 'could not open', 1620: 'not a valid',
    1625: 'policy', 1633: 'processor', 1638: 'Another version', 1601: 'Windows Installer service', 1639: 'arguments',
    1: 'stopped before it finished', 2: 'cancelled before it began', 3: 'getting ready', 4: 'during the installation',
    5: 'cancelled, or it could not be started', 6: 'stopped from outside', 7: 'cannot go on', 8: 'needs a restart',
    193: 'not a program', 740: 'administrator rights',
  };
  const seen = new Set();
  for (const [code, words] of Object.entries(named)) {
    const sentence = describeResult('install', Number(code), '', { reportsOffered: true });
    assert.match(sentence, new RegExp(words), code);
    assert.doesNotMatch(sentence, /\{\w+\}/);
    seen.add(sentence);
  }
  assert.equal(seen.size, Object.keys(named).length, 'one sentence each');
  // An unknown code keeps its number, with the hint that fits whether reports can be sent.
  assert.match(describeResult('install', 77, '', { reportsOffered: true }), /ended with code 77\. Send a report/);
  assert.match(describeResult('install', 77, '', { reportsOffered: false }), /ended with code 77\. Please tell/);
});
