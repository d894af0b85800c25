// Draws the road's state into the document and passes the user's actions on.
import { STEPS, logLine } from './road.js';
import { formatBytes, formatDuration, formatPercent, formatSpeed, percentOf, shortenMiddle } from './format.js';
import { CANCELLED, detailsText } from './results.js';
import { retryNoticeText } from './retry_notice.js';
import { unverifiedHttp } from './settings.js';
import { t } from './strings.js';

export function applyTexts(doc) {
  for (const el of doc.querySelectorAll('[data-text]')) el.textContent = t(el.dataset.text);
  for (const el of doc.querySelectorAll('[data-label]')) {
    el.setAttribute('aria-label', t(el.dataset.label));
    el.title = t(el.dataset.label);
  }
}

export class View {
  constructor(doc, road) {
    this.doc = doc;
    this.road = road;
    this.el = (id) => doc.getElementById(id);
    this.focusKey = '';
    this.lastAnnouncement = '';
    this.lastHeadline = '';
    this.opener = null; // what had the focus before the close question opened
    applyTexts(doc);
    this.bind();
  }

  bind() {
    const on = (id, fn) => this.el(id).addEventListener('click', fn);
    on('btn-start', () => this.road.start());
    on('btn-cancel', () => this.road.cancel());
    on('btn-retry', () => this.road.retry());
    on('btn-report', () => this.road.sendReport());
    on('btn-close', () => this.road.close());
    on('btn-minimise', () => this.road.minimise());
    on('btn-inspector', () => this.road.openInspector());
    on('btn-log', () => this.road.toggleLog());
    on('btn-log-refresh', () => this.road.refreshLog());
    on('btn-log-close', () => this.closeLog());
    on('btn-keep', () => this.road.keepGoing());
    on('btn-confirm-close', () => this.road.confirmClose());
    on('btn-close-now', () => this.road.closeNow());
    this.doc.addEventListener('keydown', (event) => this.onKey(event));
  }

  onKey(event) {
    const state = this.road.state;
    const dialog = state.confirmingClose ? this.el('close-dialog') : state.closing ? this.el('closing') : null;
    if (event.key === 'Escape') {
      if (state.confirmingClose) this.road.keepGoing();
      else if (state.logOpen) this.closeLog();
      return;
    }
    if (event.key === 'Tab' && dialog) {
      // Keep the focus inside the open dialog.
      // (its buttons, and its sentence, which scrolls when the window is small).
      const stops = [...dialog.querySelectorAll('button, [tabindex="0"]')].filter((el) => !el.hidden);
      if (!stops.length) {
        event.preventDefault();
        return;
      }
      const index = stops.indexOf(this.doc.activeElement);
      const next = event.shiftKey ? (index <= 0 ? stops.length - 1 : index - 1) : (index + 1) % stops.length;
      stops[next].focus();
      event.preventDefault();
    }
  }

  render(state) {
    const road = this.road;
    const product = road.productName;
    const named = Boolean(road.settings.productName);
    this.el('product-name').textContent = named ? product : t('windowTitle');
    this.doc.title = named ? t('windowTitleNamed', { product }) : t('windowTitle');
    this.renderSteps(state);

    const text = this.headlines(state, product);
    this.el('headline').textContent = text.headline;
    this.el('subline').textContent = text.subline;
    if (text.headline !== this.lastHeadline) {
      // A new message starts at its headline, whatever the reader scrolled to before.
      this.lastHeadline = text.headline;
      this.el('panel').scrollTop = 0;
    }
    this.renderProgress(state);

    const failed = state.phase === 'failed' && state.error;
    const details = this.el('details');
    details.hidden = !failed;
    if (failed) this.el('details-text').textContent = detailsText(state.error);
    else details.open = false;

    const reportText = { idle: '', sending: t('reportSending'), sent: t('reportSent'), failed: t('reportFailed'),
      unavailable: t('reportUnavailable') }[state.report];
    this.el('report-status').textContent = failed && reportText ? reportText : '';
    // Developer mode tells the product team that its settings let an unverified installer through.
    const devNotice = state.devMode && unverifiedHttp(road.settings) && road.settings.allowUnverifiedHttp === true;
    this.el('dev-notice').textContent = devNotice ? t('unverifiedHttpAllowed') : '';
    this.show('dev-notice', devNotice);

    const working = state.phase === 'working' && (state.step === 'download' || state.step === 'extract');
    this.show('btn-start', state.ready && state.phase === 'waiting' && state.step === null);
    this.show('btn-cancel', working || state.phase === 'cancelling');
    this.el('btn-cancel').disabled = state.phase === 'cancelling';
    this.show('btn-retry', failed && state.error.step !== 'settings');
    this.show('btn-report', failed && road.reportsOffered && reportable(state.error));
    this.el('btn-report').disabled = state.report === 'sending' || state.report === 'sent';
    this.show('btn-close', state.phase === 'finished' || failed || (state.ready && state.phase === 'waiting'));
    // Beside Retry or Install, closing is the second choice.
    const closeIsSecond = (failed && state.error.step !== 'settings') || state.phase === 'waiting';
    this.el('btn-close').classList.toggle('primary', !closeIsSecond);
    this.el('btn-close').classList.toggle('secondary', closeIsSecond);

    this.show('btn-log', state.devMode);
    this.show('btn-inspector', state.devMode);
    this.el('btn-log').setAttribute('aria-expanded', String(state.logOpen));
    this.el('btn-log').textContent = t(state.logOpen ? 'closeLog' : 'openLog');
    const logShown = state.devMode && state.logOpen;
    if (logShown !== !this.el('log-view').hidden) {
      this.show('log-view', logShown);
      // The log covers the page: the page behind it takes no focus meanwhile.
      for (const id of ['top', 'main', 'actions']) this.el(id).inert = logShown;
      if (logShown) this.el('log-text').focus();
    }
    if (state.logEntries !== this.shownEntries) {
      this.shownEntries = state.logEntries;
      const logText = this.el('log-text');
      logText.textContent = state.logEntries === null ? ''
        : state.logEntries.length ? state.logEntries.map(logLine).join('\n') : t('logEmpty');
      logText.scrollTop = logText.scrollHeight; // newest entries last
    }

    this.renderDialogs(state);
    this.renderAnnouncement(state);
    this.moveFocus(state);
  }

  headlines(state, product) {
    const values = { product };
    if (state.closing) return { headline: t('closingHeadline'), subline: '' };
    if (state.phase === 'failed' && state.error) {
      return { headline: state.error.sentence, subline: failureSubline(state.error, this.road.reportsOffered) };
    }
    if (state.phase === 'cancelling') return { headline: t('cancellingHeadline'), subline: '' };
    if (state.phase === 'finished') {
      return { headline: t('doneHeadline', values), subline: t(state.restart ? 'doneRestartSubline' : 'doneSubline') };
    }
    switch (state.step) {
      case 'check': return { headline: t('checkHeadline'), subline: t('checkSubline', values) };
      case 'download': return {
        headline: t('downloadHeadline', values),
        subline: state.retryNotice ? retryNoticeText(state.retryNotice)
          : state.stalled ? t('downloadStalled', { count: state.stalledSeconds })
          : state.progress.done === 0 && state.progress.total === null ? t('downloadWaiting') : '',
      };
      case 'extract': return { headline: t('extractHeadline', values), subline: '' };
      case 'install': return { headline: t('installHeadline', values), subline: t('installSubline') };
      default:
        return state.ready
          ? { headline: t('readyHeadline', values), subline: t('readySubline') }
          : { headline: t('loading'), subline: '' };
    }
  }

  renderSteps(state) {
    const current = STEPS.indexOf(state.step);
    for (const li of this.el('steps').querySelectorAll('li')) {
      const index = STEPS.indexOf(li.dataset.step);
      const finished = state.phase === 'finished';
      li.classList.toggle('done', current >= 0 && (index < current || (finished && index === current)));
      li.classList.toggle('active', index === current && !finished && state.phase !== 'failed');
      li.classList.toggle('failed', index === current && state.phase === 'failed');
      if (index === current) li.setAttribute('aria-current', 'step');
      else li.removeAttribute('aria-current');
      // The marks are drawn only; the state is also said in words.
      const stateKey = li.classList.contains('done') ? 'stepStateDone'
        : li.classList.contains('failed') ? 'stepStateFailed'
          : li.classList.contains('active') ? 'stepStateCurrent' : 'stepStatePending';
      li.querySelector('.step-state').textContent = t(stateKey);
    }
  }

  renderProgress(state) {
    const bar = this.el('bar');
    const fill = this.el('bar-fill');
    const { step, phase, progress } = state;
    const active = phase === 'working' || phase === 'cancelling';
    const measured = active && (step === 'download' || step === 'extract');
    bar.hidden = !(active && (measured || step === 'check' || step === 'install'));
    const total = measured ? progress.total : null;
    const indeterminate = total === null;
    bar.classList.toggle('indeterminate', indeterminate);
    if (indeterminate) {
      bar.removeAttribute('aria-valuenow');
      fill.style.width = '';
    } else {
      const percent = percentOf(progress.done, total);
      bar.setAttribute('aria-valuenow', String(percent));
      fill.style.width = `${(progress.done * 100) / total}%`;
    }

    let stats = '';
    if (measured && (progress.done > 0 || total !== null)) {
      const parts = [total !== null
        ? t('progressOf', { done: formatBytes(progress.done), total: formatBytes(total) })
        : t('progressSoFar', { done: formatBytes(progress.done) })];
      if (total !== null) parts.unshift(formatPercent(percentOf(progress.done, total)));
      if (progress.rate !== null && progress.rate > 0) parts.push(formatSpeed(progress.rate));
      if (progress.secondsLeft !== null) parts.push(t('timeLeft', { time: formatDuration(progress.secondsLeft) }));
      stats = parts.join(t('progressSeparator'));
    }
    this.el('stats').textContent = stats;
    if (measured && stats) bar.setAttribute('aria-valuetext', stats);
    else bar.removeAttribute('aria-valuetext');
    this.el('file').textContent = measured && step === 'extract' && progress.file
      ? t('currentFile', { file: shortenMiddle(progress.file, 64) }) : '';
    this.el('file').title = progress.file || '';
  }

  renderDialogs(state) {
    this.show('close-dialog', state.confirmingClose);
    if (state.confirmingClose) {
      this.el('close-body').textContent = t(state.step === 'extract' ? 'closeBodyExtract' : 'closeBodyDownload');
    }
    this.show('closing', state.closing);
    this.show('btn-close-now', state.closing && state.closeNowOffered);
  }

  renderAnnouncement(state) {
    if (state.announcement === this.lastAnnouncement) return;
    this.lastAnnouncement = state.announcement;
    const live = this.el('live');
    live.setAttribute('aria-live', state.phase === 'failed' ? 'assertive' : 'polite');
    live.textContent = state.announcement;
  }

  closeLog() {
    if (!this.road.state.logOpen) return;
    this.road.toggleLog();
    this.el('btn-log').focus();
  }

  // Moves the keyboard focus to the button that matters when the situation changes.
  moveFocus(state) {
    let target = null;
    let key = '';
    if (state.confirmingClose) [key, target] = ['confirm', 'btn-keep'];
    else if (state.closing) [key, target] = [state.closeNowOffered ? 'closing-now' : 'closing', state.closeNowOffered ? 'btn-close-now' : null];
    else if (state.phase === 'failed') [key, target] = ['failed', state.error.step === 'settings' ? 'btn-close' : 'btn-retry'];
    else if (state.phase === 'finished') [key, target] = ['finished', 'btn-close'];
    else if (state.phase === 'working') [key, target] = [`working-${state.step}`, null]; // an Enter must not cancel
    else if (state.ready && state.step === null) [key, target] = ['ready', 'btn-start'];
    if (key === this.focusKey) return;
    const leftQuestion = this.focusKey === 'confirm';
    if (key === 'confirm') this.opener = this.doc.activeElement;
    this.focusKey = key;
    const el = target && this.el(target);
    if (el && !el.hidden) el.focus();
    else if (leftQuestion && !state.closing) this.returnFocus();
  }

  // Back to the control that had the focus when the close question opened, or to the
  // message when that control has gone.
  returnFocus() {
    const opener = this.opener;
    this.opener = null;
    const usable = opener && opener !== this.doc.body && opener.isConnected && !opener.closest('[hidden]')
      && !opener.disabled;
    (usable ? opener : this.el('panel')).focus();
  }

  show(id, visible) {
    this.el(id).hidden = !visible;
  }
}

// A report helps where the product team can act; not for the user's own cancel or a full disk.
function reportable(error) {
  return error.code !== CANCELLED && error.step !== 'check';
}

function failureSubline(error, reportsOffered) {
  if (error.step === 'settings') return '';
  if (error.code === CANCELLED) return t('cancelledSubline');
  if (error.step === 'check') return t('spaceSubline');
  return reportsOffered ? t('failedSubline') : t('failedSublineNoReport');
}
