// The step machine of the page: check, download, extract, install, done.
// It only talks to the program through the bridge and tells the view about
// every change; it knows nothing of the document.
import { knownTotal, parseJsonMessage } from './payload.js';
import { RateMeter, formatBytes, formatPercent, percentOf } from './format.js';
import { CANCELLED, DISK_FULL, INVALID_DATA, OK, describeResult, installSucceeded, needsRestart } from './results.js';
import { retryNoticeText } from './retry_notice.js';
import { freeSpaceMB, isDevMode, refusesUnverifiedHttp, urlForReport } from './settings.js';
import { t } from './strings.js';

export const STEPS = ['check', 'download', 'extract', 'install', 'done'];

// How long an adopted request may stay silent before the road starts over: longer than the
// background transfer's longest pause between attempts (60 s), and than a slow link needs
// for the next thousandth of a large file.
const ADOPT_TIMEOUT_MS = 75000;
// A confirmed close offers "Close now" only after this wait.
const CLOSE_NOW_DELAY_MS = 2500;
const REPORT_LOG_ENTRIES = 40;
// A download that sends no news for this long is shown as still trying.
const STALL_MS = 20000;
const STALL_CHECK_MS = 5000;
// How long the start waits for the stored settings.
const BOOT_TIMEOUT_MS = 3000;
const VIEW_LOG_ENTRIES = 200;
// How long Try again waits for the old work folders to go.
const CLEANUP_WAIT_MS = 10000;

const defaultTimers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle),
};

export class Road {
  // unattended: the program runs without a window (--silent) and no one is there to ask. The
  // road starts on its own, never asks before closing, and ends the program once it has an
  // outcome, telling it that outcome (the installer's exit code, or the failure's code).
  constructor({ bridge, settings, pageSettings = {}, now = () => Date.now(), timers = defaultTimers,
    unattended = false }) {
    this.bridge = bridge;
    this.settings = settings;
    this.unattended = unattended;
    this.outcome = null; // the code the unattended run ends with
    // Send report is offered only where the build says reports have somewhere to go.
    this.reportsOffered = pageSettings.errorReports === true;
    this.now = now;
    this.timers = timers;
    this.meter = new RateMeter();
    this.listeners = [];
    this.current = null; // callbackId of the running engine request
    this.adoptTimer = null;
    this.closeTimer = null;
    this.lastTenth = -1;
    this.entryFailure = null; // first failing entry of the running extraction
    this.heldCompletion = null; // an engine's end that came while the close question was open
    this.state = {
      step: null,
      phase: 'waiting', // waiting | working | cancelling | failed | finished
      ready: false,
      progress: emptyProgress(),
      error: null,
      exitCode: null,
      restart: false,
      devMode: false,
      sysInfo: null,
      confirmingClose: false,
      closing: false,
      closeNowOffered: false,
      report: 'idle', // idle | sending | sent | failed | unavailable
      logOpen: false,
      logEntries: null,
      announcement: '',
      stalled: false,
      stalledSeconds: 0,
      retryNotice: '', // why the download waits and for how long, as the program says it
    };
    bridge.onCloseRequest = () => this.onCloseRequest();
  }

  subscribe(listener) {
    this.listeners.push(listener);
    listener(this.state);
  }

  get productName() {
    return this.settings.productName || t('productFallbackName');
  }

  // Start of the page: resume what an earlier load of the page left running,
  // or store the settings and begin.
  boot() {
    let answered = false;
    const cbid = this.bridge.request('doDataExchange', { subAction: 'out' }, {
      complete: (record) => {
        if (answered) return;
        answered = true;
        this.timers.clear(silence);
        const stored = record.result === OK ? parseJsonMessage(record.message) : null;
        const session = stored && stored.url === this.settings.url ? stored.session : null;
        this.resume(session);
      },
    });
    // A program that keeps no settings never answers; the page goes on without them.
    const silence = this.timers.set(() => {
      if (answered) return;
      answered = true;
      this.bridge.forget(cbid);
      this.resume(null);
    }, BOOT_TIMEOUT_MS);
  }

  resume(session) {
    const step = session && session.step;
    if ((step === 'download' || step === 'extract') && typeof session.cbid === 'string' && session.cbid) {
      this.log('INFO', `Page reloaded during ${step}; following the running request`);
      this.store({ step, cbid: session.cbid });
      this.loadSysInfo();
      this.adopt(step, session.cbid);
      return;
    }
    if (step === 'done' && typeof session.exitCode === 'number') {
      this.store(session);
      this.loadSysInfo();
      this.update({ ready: true });
      this.finish(session.exitCode);
      return;
    }
    this.store({ step: 'ready' });
    this.loadSysInfo(() => {
      this.update({ ready: true });
      this.log('INFO', `Page ready for ${this.productName}`);
      if (this.settings.autoStart || this.unattended) this.start();
    });
  }

  // The user's or the page's start of the whole road.
  start() {
    if (this.state.closing || this.state.phase === 'working' || this.state.phase === 'cancelling') return;
    if (this.refuseUnverified()) return;
    this.beginCheck();
    this.checkSpace();
  }

  beginCheck() {
    this.current = null;
    this.update({
      step: 'check', phase: 'working', error: null, exitCode: null, restart: false,
      progress: emptyProgress(), report: 'idle',
    });
    this.announce(t('checkHeadline'));
  }

  checkSpace() {
    this.bridge.request('doGetSysInfo', {}, {
      complete: (record) => {
        if (this.state.closing || this.state.step !== 'check') return;
        const sysInfo = parseJsonMessage(record.message);
        this.takeSysInfo(sysInfo);
        const free = freeSpaceMB(sysInfo);
        const needed = this.settings.requiredSpaceMB;
        if (free !== null && needed > 0 && free < needed) {
          const mib = 1024 * 1024;
          this.fail('check', DISK_FULL, `${free} MiB free, ${needed} MiB needed`,
            t('notEnoughSpace', { needed: formatBytes(needed * mib), free: formatBytes(free * mib) }));
          return;
        }
        if (free === null) this.log('WARN', 'Free disk space unknown; downloading without the check');
        this.startDownload();
      },
    });
  }

  // An installer over plain http without a checksum is never fetched nor unpacked, unless the
  // product's settings allow it.
  refuseUnverified() {
    if (!refusesUnverifiedHttp(this.settings)) return false;
    this.fail('settings', INVALID_DATA, 'The archive would come over plain http without "sha256" '
      + '(set "sha256", an https "url", or "allowUnverifiedHttp": true)', t('unverifiedHttp'));
    return true;
  }

  // Try again. What the failed run left behind (an unpacked product, part of one) would count
  // against the disk check and sit beside the next copy, so it goes first; nothing runs now.
  retry() {
    if (this.state.closing || this.state.phase !== 'failed') return;
    this.beginCheck();
    let waiting = true;
    let patience = null;
    const goOn = () => {
      if (!waiting) return;
      waiting = false;
      this.timers.clear(patience);
      if (!this.state.closing) this.checkSpace();
    };
    const cbid = this.bridge.request('doCleanUp', {}, { complete: goOn });
    // A clean-up already under way drops the request without an answer.
    patience = this.timers.set(() => {
      this.bridge.forget(cbid);
      goOn();
    }, CLEANUP_WAIT_MS);
  }

  startDownload() {
    const config = { url: this.settings.url, archive_name: this.settings.archive_name };
    if (this.settings.sha256) config.sha256 = this.settings.sha256;
    if (this.settings.proxy && this.settings.proxy !== 'none') config.proxy = this.settings.proxy;
    this.beginStep('download');
    this.current = this.bridge.request('doDownload', { fetchDownloadConfig: config }, this.engineHandlers());
    this.store({ step: 'download', cbid: this.current });
    this.log('INFO', `Download started: ${this.settings.archive_name}`);
  }

  startExtract(download) {
    this.beginStep('extract');
    this.current = this.bridge.request('doUnZip', { download }, this.engineHandlers());
    this.store({ step: 'extract', cbid: this.current });
    this.log('INFO', 'Unpacking started');
  }

  startInstall(unzipdir) {
    this.beginStep('install');
    this.store({ step: 'install' });
    this.log('INFO', `Starting the installer ${this.settings.launcherName}`);
    this.current = this.bridge.request('doLaunchSetup', { unzipdir, launcherName: this.settings.launcherName }, {
      complete: (record) => {
        if (record.cbid !== this.current) return;
        this.current = null;
        if (installSucceeded(record.result)) this.finish(record.result);
        else this.fail('install', record.result, record.message);
      },
    });
  }

  finish(exitCode) {
    this.current = null;
    this.update({ step: 'done', phase: 'finished', exitCode, restart: needsRestart(exitCode), error: null });
    this.store({ step: 'done', exitCode });
    this.log('INFO', `Installer finished with code ${exitCode}`);
    this.announce(t('doneHeadline', { product: this.productName }));
    if (this.unattended) this.endUnattended(exitCode);
  }

  fail(step, code, message, sentence) {
    this.current = null;
    this.clearAdoption();
    const text = sentence || describeResult(step, code, message,
      { launcherName: this.settings.launcherName, reportsOffered: this.reportsOffered });
    this.update({ step, phase: 'failed', error: { step, code, message, sentence: text } });
    if (step !== 'settings') this.store({ step: 'failed' });
    this.log(code === CANCELLED ? 'INFO' : 'ERROR', `${step} failed with code ${code}: ${message || text}`);
    this.announce(text);
    // There is no one to try again: the failure is the outcome. A failure reported without a
    // code of its own must not end the run as a success.
    if (this.unattended) this.endUnattended(isExitCode(code) && code !== OK ? code : INVALID_DATA);
  }

  endUnattended(code) {
    if (this.state.closing) return;
    this.outcome = code;
    this.log('INFO', `Unattended run ends with code ${code}`);
    this.beginClose();
  }

  cancel() {
    const { step, phase } = this.state;
    if (phase !== 'working' || (step !== 'download' && step !== 'extract')) return;
    this.update({ phase: 'cancelling' });
    this.announce(t('cancellingHeadline'));
    this.log('INFO', `User cancelled the ${step}`);
    this.bridge.request('doCancel', {}, {});
  }

  // Close button of the page, shown when nothing runs.
  close() {
    this.onCloseRequest();
  }

  // The window's close request (also asked again while the program winds down).
  onCloseRequest() {
    if (this.state.closing) {
      this.bridge.post(this.closeMessage());
      return;
    }
    if (this.unattended) {
      // Stopped from outside (a deployment tool's SIGTERM) before the road ended: cancelled.
      this.log('INFO', 'Unattended run asked to close');
      this.endUnattended(CANCELLED);
      return;
    }
    if (this.state.confirmingClose) return;
    if (this.workRunning()) {
      this.update({ confirmingClose: true });
      return;
    }
    this.beginClose();
  }

  confirmClose() {
    if (this.state.confirmingClose) this.beginClose();
  }

  keepGoing() {
    this.update({ confirmingClose: false });
    const held = this.heldCompletion;
    this.heldCompletion = null;
    if (held) this.settle(held);
  }

  // Only on the user's insistence: ends the program without waiting.
  closeNow() {
    this.log('WARN', 'User closed the window without waiting');
    this.bridge.post({ action: 'doCloseOverride' });
  }

  beginClose() {
    this.clearAdoption();
    this.update({ closing: true, confirmingClose: false });
    this.log('INFO', 'Closing');
    this.bridge.post(this.closeMessage());
    this.closeTimer = this.timers.set(() => this.update({ closeNowOffered: true }), CLOSE_NOW_DELAY_MS);
  }

  closeMessage() {
    return this.unattended && this.outcome !== null ? { action: 'doClose', exitCode: this.outcome } : { action: 'doClose' };
  }

  workRunning() {
    const { step, phase } = this.state;
    return (step === 'download' || step === 'extract') && (phase === 'working' || phase === 'cancelling');
  }

  sendReport() {
    const { error, report } = this.state;
    if (!error || report === 'sending' || report === 'sent') return;
    if (!this.reportsOffered) {
      // Nowhere to send it: say so rather than thank the user for nothing.
      this.update({ report: 'unavailable' });
      return;
    }
    this.update({ report: 'sending' });
    this.bridge.request('doGetLogData', { maxEntries: REPORT_LOG_ENTRIES, includeDebug: false }, {
      complete: (record) => {
        const entries = logEntriesOf(record);
        this.bridge.request('postToTeams', {
          error: {
            description: error.sentence,
            code: error.code,
            step: error.step,
            message: error.message,
          },
          product: {
            name: this.productName,
            archive_name: this.settings.archive_name,
            url: urlForReport(this.settings.url),
          },
          log: entries.map(logLine),
        }, {
          complete: (reply) => {
            // After Try again the outcome belongs to a failure the screen no longer shows.
            if (this.state.error === error) this.update({ report: reply.result === OK ? 'sent' : 'failed' });
          },
        });
      },
    });
  }

  minimise() {
    this.bridge.post({ action: 'doMinimizeWnd' });
  }

  openInspector() {
    if (this.state.devMode) this.bridge.post({ action: 'OpenDevToolsWindow' });
  }

  toggleLog() {
    if (!this.state.devMode) return;
    const open = !this.state.logOpen;
    this.update({ logOpen: open });
    if (open) this.refreshLog();
  }

  refreshLog() {
    this.bridge.request('doGetLogData', { maxEntries: VIEW_LOG_ENTRIES, includeDebug: true }, {
      complete: (record) => this.update({ logEntries: logEntriesOf(record) }),
    });
  }

  // --- inner steps ---

  beginStep(step) {
    this.meter.reset();
    this.lastTenth = -1;
    this.entryFailure = null;
    this.lastNewsAt = this.now();
    this.update({ step, phase: 'working', progress: emptyProgress(), stalled: false, stalledSeconds: 0, retryNotice: '' });
    if (step === 'download') this.watchForStall();
    const headline = { download: 'downloadHeadline', extract: 'extractHeadline', install: 'installHeadline' }[step];
    this.announce(t(headline, { product: this.productName }));
  }

  engineHandlers() {
    return {
      progress: (record) => this.onProgress(record),
      complete: (record) => this.onEngineComplete(record),
    };
  }

  adopt(step, cbid) {
    this.beginStep(step);
    this.current = cbid;
    this.bridge.adopt(cbid, this.engineHandlers());
    this.watchAdoption(step, cbid);
  }

  // Any report of the adopted request ends the watch (onProgress, onEngineComplete).
  watchAdoption(step, cbid) {
    const silentFor = this.now() - this.lastNewsAt;
    this.adoptTimer = this.timers.set(() => {
      this.adoptTimer = null;
      if (this.current !== cbid || this.state.closing) return;
      if (this.now() - this.lastNewsAt < ADOPT_TIMEOUT_MS) {
        this.watchAdoption(step, cbid);
        return;
      }
      this.bridge.forget(cbid);
      if (this.state.phase === 'cancelling') {
        // The user asked to stop what may already have ended: do not start anything new.
        this.log('WARN', `No news of the ${step} after the page reload and the cancel`);
        this.fail(step, CANCELLED, '');
        return;
      }
      this.log('WARN', `No news of the ${step} after the page reload; starting over`);
      this.update({ phase: 'waiting' });
      this.start();
    }, Math.max(0, ADOPT_TIMEOUT_MS - silentFor));
  }

  clearAdoption() {
    if (this.adoptTimer !== null) {
      this.timers.clear(this.adoptTimer);
      this.adoptTimer = null;
    }
  }

  // The background transfer retries quietly for minutes; say so instead of looking frozen.
  watchForStall() {
    const cbid = this.current;
    this.timers.set(() => {
      if (this.state.step !== 'download' || this.state.phase !== 'working' || this.state.closing) return;
      if (cbid !== null && cbid !== this.current) return;
      const silentMs = this.now() - this.lastNewsAt;
      if (silentMs >= STALL_MS) {
        // A speed and time left from before the silence would stand still and mislead.
        this.update({ stalled: true, stalledSeconds: Math.floor(silentMs / 1000),
          progress: { ...this.state.progress, rate: null, secondsLeft: null } });
      }
      this.watchForStall();
    }, STALL_CHECK_MS);
  }

  onProgress(record) {
    if (record.cbid !== this.current || this.state.closing) return;
    this.clearAdoption();
    this.lastNewsAt = this.now();
    if (this.state.stalled) this.update({ stalled: false, stalledSeconds: 0 });
    if (record.result !== OK) {
      // A failing entry. The engine then stops the rest of the run with the cancel code, so
      // the first real failure is what the completion has to be read by.
      if (record.result !== CANCELLED && !this.entryFailure) {
        this.entryFailure = { code: record.result, message: record.message };
      }
      return;
    }
    const total = knownTotal(record.todo);
    const at = this.now();
    // A download report with a message: the transfer waits before trying again, and says why.
    const notice = this.state.step === 'download' ? String(record.message || '') : '';
    if (notice && notice !== this.state.retryNotice) {
      this.meter.reset(); // the speed before the wait says nothing about the one after it
      this.announce(retryNoticeText(notice));
    }
    if (!notice) this.meter.add(record.done, at);
    const progress = {
      done: record.done,
      total,
      rate: notice ? null : this.meter.bytesPerSecond(),
      secondsLeft: notice ? null : this.meter.secondsLeft(total),
      file: this.state.step === 'extract' ? record.message : '',
    };
    this.update({ progress, retryNotice: notice });
    if (total) {
      const tenth = Math.floor(percentOf(record.done, total) / 10);
      if (tenth !== this.lastTenth) {
        this.lastTenth = tenth;
        const sentence = this.state.step === 'download' ? 'announceDownloadProgress' : 'announceExtractProgress';
        this.announce(t(sentence, { percent: formatPercent(tenth * 10) }));
      }
    }
  }

  onEngineComplete(record) {
    if (record.cbid !== this.current) return;
    this.clearAdoption();
    this.current = null;
    if (this.state.closing) return; // the program is winding down: go no further
    if (this.state.confirmingClose) {
      // The user is asked whether to stop; the answer decides whether the road goes on.
      this.heldCompletion = record;
      return;
    }
    this.settle(record);
  }

  settle(record) {
    const step = this.state.step;
    const cancelled = this.state.phase === 'cancelling';
    if (record.result === CANCELLED && !cancelled && this.entryFailure) {
      this.fail(step, this.entryFailure.code, this.entryFailure.message);
      return;
    }
    if (record.result !== OK) {
      this.fail(step, record.result, record.message);
      return;
    }
    if (cancelled) {
      // The engine finished before it saw the request; the user still asked to stop.
      this.fail(step, CANCELLED, '');
      return;
    }
    if (step === 'download') {
      if (this.refuseUnverified()) return;
      const download = parseJsonMessage(record.message);
      if (!download || typeof download.des !== 'string' || !download.des) {
        this.fail('download', record.result, `Unexpected completion: ${record.message}`);
        return;
      }
      this.log('INFO', 'Download finished');
      this.startExtract(download);
    } else if (step === 'extract') {
      this.log('INFO', 'Unpacking finished');
      this.startInstall(record.message);
    }
  }

  takeSysInfo(sysInfo) {
    if (sysInfo && typeof sysInfo === 'object') this.update({ sysInfo, devMode: isDevMode(sysInfo) });
  }

  loadSysInfo(then) {
    this.bridge.request('doGetSysInfo', {}, {
      complete: (record) => {
        this.takeSysInfo(parseJsonMessage(record.message));
        if (then) then();
      },
    });
  }

  // Keeps the product settings, plus where the road stands, in the program, so
  // that a reloaded page finds its way back and the launch finds its arguments.
  store(session) {
    this.bridge.request('doDataExchange', { subAction: 'in', ...this.settings, session }, {});
  }

  log(level, message) {
    this.bridge.post({ action: 'doWriteLog', level, category: 'UI', message });
  }

  announce(text) {
    this.update({ announcement: text });
  }

  update(changes) {
    this.state = { ...this.state, ...changes };
    for (const listener of this.listeners) listener(this.state);
  }
}

// What a process can end with: a whole number from 0 to 4294967295.
function isExitCode(code) {
  return Number.isInteger(code) && code >= 0 && code <= 0xFFFFFFFF;
}

function emptyProgress() {
  return { done: 0, total: null, rate: null, secondsLeft: null, file: '' };
}

function logEntriesOf(record) {
  const reply = record.result === OK ? parseJsonMessage(record.message) : null;
  const entries = reply && typeof reply.logData === 'string' ? parseJsonMessage(reply.logData) : null;
  return Array.isArray(entries) ? entries : [];
}

export function logLine(entry) {
  return `[${entry.timestamp}] [${entry.level}] [${entry.category}] ${entry.message}`;
}
