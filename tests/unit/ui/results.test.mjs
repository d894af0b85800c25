import test from 'node:test';
import assert from 'node:assert/strict';
import { describeResult, detailsText, hexCode, installSucceeded, needsRestart } from '../../../UI/lib/results.js';
import { strings, t } from '../../../UI/lib/strings.js';

test('every code the program sends has its own sentence', () => {
  const cases = [
    ['download', 1602, '', strings.downloadCancelled],
    ['download', 404, '', strings.downloadNotFound],
    ['download', 403, '', strings.downloadForbidden],
    ['download', 407, '', strings.downloadProxyAuth],
    ['download', 503, '', t('downloadHttpError', { code: 503 })],
    ['download', 12029, '', strings.downloadNoConnection],
    ['download', 12030, '', strings.downloadConnectionLost],
    ['download', 12007, '', strings.downloadNameNotResolved],
    ['download', 12002, '', strings.downloadTimeout],
    ['download', 12175, '', strings.downloadSecureFailure],
    ['download', 12152, '', strings.downloadBadResponse],
    ['download', 112, '', strings.downloadDiskFull],
    ['download', 23, 'integrity', strings.downloadIntegrity],
    ['download', 82, '', strings.downloadFolderFailed],
    ['download', 87, '', strings.downloadBadName],
    ['download', 1460, 'Too many transient errors, aborting download ', strings.downloadTimeout],
    ['download', 1460, 'Too many transient errors, aborting download 0x80072EE7. ', strings.downloadNameNotResolved],
    ['download', 1460, 'Too many transient errors, aborting download 0x80072efd. x', strings.downloadNoConnection],
    ['download', 1603, 'Download interrupted, unknown state', strings.downloadInterrupted],
    ['download', 1604, '', strings.downloadNoDetails],
    ['download', 31, '', strings.downloadOther],
    ['extract', 1602, 'Files not prepared', strings.extractCancelled],
    ['extract', 2, 'Error reading file, can not extract installation', strings.extractUnreadable],
    ['extract', 1632, 'Files not prepared', strings.extractEntryFailed],
    ['extract', 112, '', strings.extractDiskFull],
    ['extract', 9, '', strings.extractOther],
    ['install', 404, '', t('installMissing', { launcher: 'setup.sh' })],
    ['install', 120, '', strings.installNotStarted],
    ['install', 1602, '', strings.installCancelled],
    ['install', 7, '', t('installExitCode', { code: 7 })],
    ['install', 4294967295, '', t('installExitCode', { code: 4294967295 })],
  ];
  for (const [step, code, message, sentence] of cases) {
    assert.equal(describeResult(step, code, message, { launcherName: 'setup.sh' }), sentence, `${step} ${code}`);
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
