import test from 'node:test';
import assert from 'node:assert/strict';
import { Road } from '../../../UI/lib/road.js';
import { strings } from '../../../UI/lib/strings.js';
import { FakeProgram, ManualTimers, encodeRecord } from './fake_program.mjs';

const SETTINGS = {
  productName: 'Demo', url: 'http://127.0.0.1:9/demo.zip?sig=secret', archive_name: 'demo.zip', sha256: 'ab'.repeat(32),
  requiredSpaceMB: 100, launcherName: 'install.sh', skuSettings: { installerArgs: '--quiet' }, autoStart: true,
};
const SYSINFO = JSON.stringify({ DriveSpace: { Drive: '/', AvaliableMB: '5000', TotalMB: '9000' }, VRH_IS_DEV: '0' });
const DOWNLOADED = JSON.stringify({ des: '/tmp/{A}/demo.zip', url: SETTINGS.url });

// Error reports have somewhere to go unless the test says otherwise.
function setUp(settings = {}, { stored, pageSettings = { errorReports: true }, unattended = false } = {}) {
  const program = new FakeProgram();
  const timers = new ManualTimers();
  let clock = 0;
  const road = new Road({
    bridge: program.bridge, settings: { ...SETTINGS, ...settings }, pageSettings, now: () => clock, timers, unattended,
  });
  road.boot();
  program.complete('doDataExchange', stored
    ? { message: JSON.stringify({ ...SETTINGS, ...settings, session: stored }) }
    : { result: 4294967295, message: 'Nothing to exchange' });
  return { program, road, timers, tick: (ms) => { clock += ms; } };
}

// Boot with nothing stored, then the system report for the start and for the check.
function toDownload(settings, options) {
  const env = setUp(settings, options);
  env.program.complete('doGetSysInfo', { message: SYSINFO });
  env.program.complete('doGetSysInfo', { message: SYSINFO });
  return env;
}

test('the download carries the proxy setting unless it is none', () => {
  for (const [proxy, sent] of [['none', undefined], ['system', 'system'], ['http://10.0.0.1:3128', 'http://10.0.0.1:3128']]) {
    const { program } = toDownload({ proxy });
    assert.equal(program.last('doDownload').fetchDownloadConfig.proxy, sent);
  }
});

test('the whole road builds each request from the product settings', () => {
  const { program, road, tick } = toDownload();
  const stored = program.posted.find((m) => m.action === 'doDataExchange' && m.subAction === 'in');
  assert.equal(stored.skuSettings.installerArgs, '--quiet');
  assert.equal(stored.url, SETTINGS.url);

  const download = program.last('doDownload');
  assert.deepEqual(download.fetchDownloadConfig, { url: SETTINGS.url, archive_name: 'demo.zip', sha256: 'ab'.repeat(32) });
  assert.equal(road.state.step, 'download');

  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 0, todo: 0 });
  assert.equal(road.state.progress.total, null);
  tick(1000);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 1000, todo: 4000 });
  tick(1000);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 2000, todo: 4000 });
  assert.deepEqual(road.state.progress, { done: 2000, total: 4000, rate: 1000, secondsLeft: 2, file: '' });
  assert.equal(road.state.announcement, '50% downloaded');

  program.complete('doDownload', { jsp: 'onDownloadProgress', message: DOWNLOADED, done: 4000, todo: 4000 });
  assert.deepEqual(program.last('doUnZip').download, JSON.parse(DOWNLOADED));
  program.progress('doUnZip', { jsp: 'onUnZipProgress', message: 'bin/tool', done: 10, todo: 100 });
  assert.equal(road.state.progress.file, 'bin/tool');

  program.complete('doUnZip', { jsp: 'onUnZipProgress', message: '/tmp/{B}', done: 100, todo: 100 });
  const launch = program.last('doLaunchSetup');
  assert.deepEqual([launch.unzipdir, launch.launcherName], ['/tmp/{B}', 'install.sh']);
  const lastStore = program.posted.filter((m) => m.subAction === 'in').pop();
  assert.ok(program.posted.indexOf(lastStore) < program.posted.indexOf(launch), 'settings stored before the launch');

  program.complete('doLaunchSetup', { result: 0 });
  assert.deepEqual([road.state.step, road.state.phase, road.state.exitCode], ['done', 'finished', 0]);
});

test('an unknown total (all bits set) shows as unknown', () => {
  const { program, road } = toDownload();
  program.win.onActionProgress(Buffer.from(
    `{"cbid":"${program.last('doDownload').callbackId}","done":512,"jsp":"onDownloadProgress","message":"","name":"UtlDwldFile","result":0,"todo":18446744073709551615}`,
  ).toString('base64'));
  assert.deepEqual([road.state.progress.done, road.state.progress.total], [512, null]);
});

test('a download without news for a while shows as still trying, and recovers', () => {
  const { program, road, timers, tick } = toDownload();
  tick(10000);
  timers.fireAll();
  assert.equal(road.state.stalled, false);
  tick(15000);
  timers.fireAll();
  assert.deepEqual([road.state.stalled, road.state.stalledSeconds], [true, 25]);
  tick(5000);
  timers.fireAll();
  assert.equal(road.state.stalledSeconds, 30, 'the count of silent seconds goes on');
  program.progress('doDownload', { done: 10, todo: 100 });
  assert.deepEqual([road.state.stalled, road.state.stalledSeconds], [false, 0]);
  program.complete('doDownload', { result: 404 });
  timers.fireAll();
  assert.equal(timers.pending.size, 0, 'the watch ends with the download');
});

test('without auto-start the road waits for the click', () => {
  const { program, road } = setUp({ autoStart: false });
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.deepEqual([road.state.ready, road.state.step], [true, null]);
  assert.equal(program.last('doDownload'), undefined);
  road.start();
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.ok(program.last('doDownload'));
});

test('too little disk space stops before any download', () => {
  const { program, road } = setUp({ requiredSpaceMB: 6000 });
  program.complete('doGetSysInfo', { message: SYSINFO });
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.equal(program.last('doDownload'), undefined);
  assert.equal(road.state.phase, 'failed');
  assert.equal(road.state.error.step, 'check');
  assert.equal(road.state.error.sentence, 'There is not enough free disk space: 5.9 GiB are needed, 4.9 GiB are free.');
});

test('cancel, then retry with a fresh request', () => {
  const { program, road } = toDownload();
  const first = program.last('doDownload').callbackId;
  road.cancel();
  assert.ok(program.last('doCancel'));
  assert.equal(road.state.phase, 'cancelling');
  program.complete('doCancel');
  program.win.onActionComplete(encodeRecord({ cbid: first, result: 1602, jsp: 'onDownloadProgress', name: 'UtlDwldFile' }));
  assert.equal(road.state.error.sentence, strings.downloadCancelled);

  road.retry();
  program.complete('doCleanUp', { message: '["/tmp/{A}"]' });
  program.complete('doGetSysInfo', { message: SYSINFO });
  const second = program.last('doDownload').callbackId;
  assert.notEqual(second, first);
  program.complete('doDownload', { message: DOWNLOADED });
  assert.ok(program.last('doUnZip'));
});

test('a download that ends well after Cancel still counts as cancelled', () => {
  const { program, road } = toDownload();
  road.cancel();
  program.complete('doDownload', { message: DOWNLOADED });
  assert.equal(program.last('doUnZip'), undefined);
  assert.equal(road.state.error.code, 1602);
});

test('failures show their sentence; reports from other requests are ignored', () => {
  const { program, road } = toDownload();
  program.win.onActionComplete(encodeRecord({ cbid: 'someone-else', message: '{}' }));
  assert.equal(road.state.phase, 'working');
  program.complete('doDownload', { result: 404, message: 'Not Found' });
  assert.equal(road.state.error.sentence, strings.downloadNotThere.replace('{code}', '404'));
  assert.equal(road.state.error.message, 'Not Found');
});

test('closing while a download runs asks first and insists only on request', () => {
  const { program, road, timers } = toDownload();
  program.requestClose();
  assert.equal(road.state.confirmingClose, true);
  assert.equal(program.last('doClose'), undefined);
  program.requestClose(); // a second click while the question is open
  road.keepGoing();
  assert.equal(program.last('doClose'), undefined);

  program.requestClose();
  road.confirmClose();
  assert.equal(program.actions().filter((a) => a === 'doClose').length, 1);
  program.requestClose(); // the program asks again while the work winds down
  assert.equal(program.actions().filter((a) => a === 'doClose').length, 2);
  program.complete('doDownload', { message: DOWNLOADED });
  assert.equal(program.last('doUnZip'), undefined, 'no further step while closing');

  assert.equal(road.state.closeNowOffered, false);
  timers.fireAll();
  assert.equal(road.state.closeNowOffered, true);
  assert.equal(program.last('doCloseOverride'), undefined);
  road.closeNow();
  assert.ok(program.last('doCloseOverride'));
});

test('closing with nothing running closes at once', () => {
  const { program, road } = toDownload();
  program.complete('doDownload', { result: 12029 });
  program.requestClose();
  assert.equal(road.state.confirmingClose, false);
  assert.ok(program.last('doClose'));
});

test('a reloaded page follows the download still running', () => {
  const { program, road } = setUp({}, { stored: { step: 'download', cbid: 'old-7' } });
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.equal(program.last('doDownload'), undefined, 'no second download');
  assert.equal(road.state.step, 'download');
  program.win.onActionProgress(encodeRecord({ cbid: 'old-7', done: 30, todo: 60 }));
  assert.equal(road.state.progress.done, 30);
  program.win.onActionComplete(encodeRecord({ cbid: 'old-7', message: DOWNLOADED }));
  assert.deepEqual(program.last('doUnZip').download, JSON.parse(DOWNLOADED));
});

test('a reloaded page starts over when the old request stays silent', () => {
  const { program, road, timers, tick } = setUp({}, { stored: { step: 'extract', cbid: 'old-9' } });
  program.complete('doGetSysInfo', { message: SYSINFO });
  tick(80000);
  timers.fireAll();
  assert.equal(road.state.step, 'check');
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.ok(program.last('doDownload'));
});

test('the page goes on when the stored settings never arrive', () => {
  const program = new FakeProgram();
  const timers = new ManualTimers();
  const road = new Road({ bridge: program.bridge, settings: SETTINGS, timers });
  road.boot();
  timers.fireAll();
  program.complete('doGetSysInfo', { message: SYSINFO });
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.ok(program.last('doDownload'));
  assert.equal(road.state.step, 'download');
});

test('a reloaded page after the install shows the outcome again', () => {
  const { program, road } = setUp({}, { stored: { step: 'done', exitCode: 0 } });
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.deepEqual([road.state.phase, road.state.exitCode], ['finished', 0]);
  assert.equal(program.last('doDownload'), undefined);
});

test('the installer exit code decides the outcome', () => {
  for (const [code, phase] of [[0, 'finished'], [3010, 'finished'], [404, 'failed'], [7, 'failed']]) {
    const { program, road } = toDownload();
    program.complete('doDownload', { message: DOWNLOADED });
    program.complete('doUnZip', { message: '/tmp/{B}' });
    program.complete('doLaunchSetup', { result: code });
    assert.equal(road.state.phase, phase, `code ${code}`);
  }
});

test('Send report carries the error, the recent log and no URL secrets', () => {
  const { program, road } = toDownload();
  program.complete('doDownload', { result: 23, message: 'The file failed its integrity check' });
  road.sendReport();
  const logRequest = program.last('doGetLogData');
  assert.equal(logRequest.includeDebug, false);
  const entries = [{ timestamp: '2026-01-01 10:00:00.000', level: 'ERROR', category: 'UI', message: 'download failed', function: '', file: '', line: 0 }];
  program.complete('doGetLogData', { message: JSON.stringify({ logData: JSON.stringify(entries), success: true }) });
  const report = program.last('postToTeams');
  assert.deepEqual(report.error, { description: strings.downloadIntegrity, code: 23, step: 'download', message: 'The file failed its integrity check' });
  assert.deepEqual(report.log, ['[2026-01-01 10:00:00.000] [ERROR] [UI] download failed']);
  assert.equal(report.product.url, 'http://127.0.0.1:9/demo.zip');
  assert.equal(road.state.report, 'sending');
  program.complete('postToTeams');
  assert.equal(road.state.report, 'sent');
  road.sendReport();
  assert.equal(program.actions().filter((a) => a === 'postToTeams').length, 1);
});

test('developer mode opens the log and the inspector', () => {
  const plain = toDownload();
  plain.road.toggleLog();
  plain.road.openInspector();
  assert.equal(plain.program.last('OpenDevToolsWindow'), undefined);

  const { program, road } = setUp();
  program.complete('doGetSysInfo', { message: JSON.stringify({ VRH_IS_DEV: 'true' }) });
  assert.equal(road.state.devMode, true);
  road.openInspector();
  assert.ok(program.last('OpenDevToolsWindow'));
  road.toggleLog();
  assert.equal(program.last('doGetLogData').includeDebug, true);
  program.complete('doGetLogData', { message: '{"logData":"[]","success":true}' });
  assert.deepEqual(road.state.logEntries, []);
  road.minimise();
  assert.ok(program.last('doMinimizeWnd'));
});

test('an entry that fails early is a failure, not a cancel, although the extraction ends with 1602', () => {
  // The engine stops the rest of the run itself after the first failed entry, so its later
  // entries and the completion carry the cancel code.
  const { program, road } = toDownload();
  program.complete('doDownload', { message: DOWNLOADED });
  program.progress('doUnZip', { done: 10, todo: 100, message: 'bin/tool' });
  program.progress('doUnZip', { result: 1632, done: 10, todo: 100, message: 'Failed to create bin/tool' });
  program.progress('doUnZip', { result: 1602, done: 10, todo: 100, message: 'Cancelling, please wait...' });
  program.complete('doUnZip', { result: 1602, done: 10, todo: 100, message: 'Files not prepared' });
  assert.deepEqual([road.state.error.code, road.state.error.sentence], [1632, strings.extractEntryFailed]);
  assert.equal(road.state.error.message, 'Failed to create bin/tool');

  // The user's own cancel still reads as one, and the next run starts without the old failure.
  road.retry();
  program.complete('doCleanUp', { message: '[]' });
  program.complete('doGetSysInfo', { message: SYSINFO });
  program.complete('doDownload', { message: DOWNLOADED });
  road.cancel();
  program.progress('doUnZip', { result: 1602, message: 'Cancelling, please wait...' });
  program.complete('doUnZip', { result: 1602, message: 'Files not prepared' });
  assert.deepEqual([road.state.error.code, road.state.error.sentence], [1602, strings.extractCancelled]);
});

test('a reloaded page waits out the quiet spells of a running transfer, and a cancel there ends it', () => {
  // A slow transfer reports once per thousandth of the file, and one in trouble pauses up to a
  // minute between attempts: neither is a request that ended while the page reloaded.
  const { program, road, timers, tick } = setUp({}, { stored: { step: 'download', cbid: 'old-7' } });
  program.complete('doGetSysInfo', { message: SYSINFO });
  tick(61000);
  timers.fireAll();
  assert.deepEqual([road.state.step, road.state.phase], ['download', 'working']);
  assert.equal(program.actions().filter((a) => a === 'doGetSysInfo').length, 1, 'no new check');

  road.cancel();
  assert.equal(road.state.phase, 'cancelling');
  tick(80000);
  timers.fireAll();
  assert.deepEqual([road.state.phase, road.state.error && road.state.error.code], ['failed', 1602]);
  assert.equal(program.last('doDownload'), undefined, 'no download after the cancel');
  assert.equal(program.actions().filter((a) => a === 'doGetSysInfo').length, 1);
});

test('while the close question is open the road takes no next step', () => {
  // Going on would start the installer, which hides the window, under the open question.
  for (const answer of ['keepGoing', 'confirmClose']) {
    const { program, road } = toDownload();
    program.complete('doDownload', { message: DOWNLOADED });
    program.requestClose();
    program.complete('doUnZip', { message: '/tmp/{B}' });
    assert.equal(program.last('doLaunchSetup'), undefined, answer);
    assert.equal(road.state.confirmingClose, true);
    road[answer]();
    if (answer === 'keepGoing') assert.equal(program.last('doLaunchSetup').unzipdir, '/tmp/{B}');
    else assert.deepEqual([program.last('doLaunchSetup'), program.actions().pop()], [undefined, 'doClose']);
  }
});

test('Try again first removes what the failed run left, so the disk check does not count it', () => {
  // A failed install leaves the whole unpacked product in its work folder.
  const { program, road, timers } = toDownload({ requiredSpaceMB: 4000 });
  program.complete('doDownload', { message: DOWNLOADED });
  program.complete('doUnZip', { message: '/tmp/{B}' });
  program.complete('doLaunchSetup', { result: 1603 });
  const checks = () => program.actions().filter((a) => a === 'doGetSysInfo').length;
  const before = checks();
  road.retry();
  road.retry();
  assert.equal(program.actions().filter((a) => a === 'doCleanUp').length, 1);
  assert.equal(road.state.step, 'check');
  assert.equal(checks(), before, 'the check waits for the clean-up');
  program.complete('doCleanUp', { message: '["/tmp/{A}","/tmp/{B}"]' });
  assert.equal(checks(), before + 1);
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.ok(program.last('doDownload'));

  // A clean-up that never answers holds the road up only for a while.
  program.complete('doDownload', { result: 12029 });
  road.retry();
  timers.fireAll();
  assert.equal(checks(), before + 2);
});

test('a report that comes back after Try again does not count for the next failure', () => {
  const { program, road } = toDownload();
  program.complete('doDownload', { result: 12029 });
  road.sendReport();
  program.complete('doGetLogData', { message: '{"logData":"[]","success":true}' });
  road.retry(); // while the report is still being posted
  program.complete('doCleanUp', { message: '[]' });
  program.complete('doGetSysInfo', { message: SYSINFO });
  program.complete('doDownload', { result: 404 });
  program.complete('postToTeams');
  assert.equal(program.last('postToTeams').error.code, 12029);
  assert.deepEqual([road.state.error.code, road.state.report], [404, 'idle']);
});

test('a download that waits to try again shows why and for how long, and no time left', () => {
  const { program, road, timers, tick } = toDownload();
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 1000, todo: 10000 });
  tick(1000);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 2000, todo: 10000 });
  assert.equal(road.state.progress.secondsLeft, 8);
  const notice = 'The server answered 503; trying again in 32 s (attempt 5 of 20)';
  tick(100);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 2000, todo: 10000, message: notice });
  assert.equal(road.state.retryNotice, notice);
  assert.equal(road.state.announcement, notice);
  assert.deepEqual([road.state.progress.done, road.state.progress.rate, road.state.progress.secondsLeft], [2000, null, null]);
  // A wait longer than the stall watch still shows its reason, not "slow to answer" alone.
  tick(30000);
  timers.fireAll();
  assert.equal(road.state.retryNotice, notice);

  // Connecting again: the notice goes, and the speed starts afresh instead of counting the wait.
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 2000, todo: 10000 });
  assert.equal(road.state.retryNotice, '');
  assert.equal(road.state.progress.secondsLeft, null);
  tick(1000);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 4000, todo: 10000 });
  assert.deepEqual([road.state.progress.rate, road.state.progress.secondsLeft], [2000, 3]);
});

test('time left after a silent pause starts afresh instead of jumping', () => {
  const { program, road, timers, tick } = toDownload();
  for (const done of [1000, 2000, 3000]) {
    program.progress('doDownload', { jsp: 'onDownloadProgress', done, todo: 100000 });
    tick(1000);
  }
  // The direct transfer retries quietly for 30 s, then goes on at the same pace.
  tick(25000);
  timers.fireAll();
  assert.deepEqual([road.state.stalled, road.state.progress.rate, road.state.progress.secondsLeft], [true, null, null]);
  tick(5000);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 4000, todo: 100000 });
  assert.equal(road.state.progress.secondsLeft, null, 'no figure from the pause');
  tick(1000);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 5000, todo: 100000 });
  assert.equal(road.state.progress.secondsLeft, 95);
  // A transfer that starts over never gives a negative or stale figure.
  tick(1000);
  program.progress('doDownload', { jsp: 'onDownloadProgress', done: 500, todo: 100000 });
  assert.equal(road.state.progress.secondsLeft, null);
});

test('an installer over plain http without a checksum is refused before anything is fetched', () => {
  const { program, road } = setUp({ url: 'http://127.0.0.1:9/demo.zip', sha256: '' });
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.deepEqual([road.state.step, road.state.phase, road.state.error.sentence],
    ['settings', 'failed', strings.unverifiedHttp]);
  assert.equal(program.last('doDownload'), undefined);
  road.start();
  assert.equal(program.last('doDownload'), undefined);

  // With a checksum, over https, or when the product team allows it, the road goes on.
  for (const settings of [{ url: 'http://127.0.0.1:9/demo.zip' }, { url: 'https://127.0.0.1:9/demo.zip', sha256: '' },
    { url: 'http://127.0.0.1:9/demo.zip', sha256: '', allowUnverifiedHttp: true }]) {
    const env = toDownload(settings);
    assert.ok(env.program.last('doDownload'), JSON.stringify(settings));
  }
});

test('a page reloaded during an unverified http download does not unpack it', () => {
  const { program, road } = setUp({ url: 'http://127.0.0.1:9/demo.zip', sha256: '' },
    { stored: { step: 'download', cbid: 'old' } });
  program.win.onActionComplete(encodeRecord({ cbid: 'old', message: DOWNLOADED }));
  assert.equal(program.last('doUnZip'), undefined);
  assert.equal(road.state.error.sentence, strings.unverifiedHttp);
});

test('without a report webhook Send report says nothing was sent, and sends nothing', () => {
  const { program, road } = toDownload({}, { pageSettings: {} });
  program.complete('doDownload', { result: 23, message: 'integrity' });
  assert.equal(road.reportsOffered, false);
  road.sendReport();
  assert.equal(road.state.report, 'unavailable');
  assert.equal(program.last('doGetLogData'), undefined);
  assert.equal(program.last('postToTeams'), undefined);
});

// --- an unattended run (--silent): no one to ask, the outcome goes to the program ---

function closes(program) {
  return program.posted.filter((m) => m.action === 'doClose');
}

test('an unattended run starts unasked and ends with the installer exit code', () => {
  for (const code of [0, 3010, 7]) {
    const { program, road } = toDownload({ autoStart: false }, { unattended: true });
    program.complete('doDownload', { message: DOWNLOADED });
    program.complete('doUnZip', { message: '/tmp/{B}' });
    assert.equal(closes(program).length, 0, 'no close before the installer has ended');
    program.complete('doLaunchSetup', { result: code });
    assert.deepEqual(closes(program), [{ action: 'doClose', exitCode: code }], `code ${code}`);
    assert.equal(road.state.closing, true);
  }
});

test('an unattended run ends with the code of the failure that stopped the road, and tries nothing again', () => {
  const cases = [
    ['cannot connect', (p) => p.complete('doDownload', { result: 12029 }), 12029],
    ['integrity', (p) => p.complete('doDownload', { result: 23 }), 23],
    ['a failing entry', (p) => {
      p.complete('doDownload', { message: DOWNLOADED });
      p.progress('doUnZip', { result: 112, message: 'bin/tool' });
      p.complete('doUnZip', { result: 1602 });
    }, 112],
    // A completion without a code of its own must not end the run as a success.
    ['unexpected completion', (p) => p.complete('doDownload', { message: 'not json' }), 13],
  ];
  for (const [name, happen, code] of cases) {
    const { program } = toDownload({}, { unattended: true });
    happen(program);
    assert.deepEqual(closes(program), [{ action: 'doClose', exitCode: code }], name);
    assert.equal(program.actions().filter((a) => a === 'doCleanUp').length, 0, name);
  }
  const { program } = setUp({ requiredSpaceMB: 1 << 20 }, { unattended: true });
  program.complete('doGetSysInfo', { message: SYSINFO });
  program.complete('doGetSysInfo', { message: SYSINFO });
  assert.deepEqual(closes(program), [{ action: 'doClose', exitCode: 112 }], 'disk check');
  assert.equal(program.last('doDownload'), undefined);
});

test('an unattended run stopped from outside cancels without asking', () => {
  const { program, road } = toDownload({}, { unattended: true });
  program.requestClose();
  assert.equal(road.state.confirmingClose, false);
  assert.deepEqual(closes(program), [{ action: 'doClose', exitCode: 1602 }]);
  program.requestClose(); // asked again while the download winds down
  program.complete('doDownload', { result: 1602 });
  assert.deepEqual(closes(program).map((m) => m.exitCode), [1602, 1602]);
  assert.equal(program.last('doUnZip'), undefined);
});
