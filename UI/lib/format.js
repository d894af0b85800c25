// Byte, speed and time texts in the page's language, and the running speed estimate of a
// transfer. Sizes are 1024-based and labelled so (KiB, MiB, GiB): the product settings give
// disk space in MiB and the program counts in bytes.
import { language, t } from './strings.js';

const UNITS = ['bytesB', 'bytesKiB', 'bytesMiB', 'bytesGiB', 'bytesTiB'];

function numberFormat(options) {
  return new Intl.NumberFormat(language().lang, options);
}

export function formatNumber(value, options = {}) {
  return numberFormat(options).format(value);
}

export function formatBytes(bytes) {
  let value = Math.max(0, Number(bytes) || 0);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return t(UNITS[0], { n: formatNumber(Math.floor(value)) });
  // Three significant figures at most: 1.5 MiB, 12.3 MiB, 123 MiB.
  let digits = value < 100 ? 1 : 0;
  let rounded = Number(value.toFixed(digits));
  if (rounded >= 1024 && unit < UNITS.length - 1) {
    unit += 1;
    rounded = Number((rounded / 1024).toFixed(1));
    digits = 1;
  }
  return t(UNITS[unit], { n: formatNumber(rounded, { maximumFractionDigits: digits }) });
}

export function formatSpeed(bytesPerSecond) {
  return t('perSecond', { size: formatBytes(bytesPerSecond) });
}

// A whole percent, 0 to 100, as the language writes it (50 %, 50 %).
export function formatPercent(percent) {
  return formatNumber(percent / 100, { style: 'percent', maximumFractionDigits: 0 });
}

function unitText(value, unit) {
  return formatNumber(value, { style: 'unit', unit, unitDisplay: 'short' });
}

export function formatDuration(seconds) {
  const total = Math.max(0, Math.ceil(Number(seconds) || 0));
  if (total < 60) return unitText(total, 'second');
  if (total < 3600) {
    return t('durationMinutesSeconds', {
      minutes: unitText(Math.floor(total / 60), 'minute'), seconds: unitText(total % 60, 'second'),
    });
  }
  return t('durationHoursMinutes', {
    hours: unitText(Math.floor(total / 3600), 'hour'), minutes: unitText(Math.floor((total % 3600) / 60), 'minute'),
  });
}

export function percentOf(done, total) {
  if (!total) return 0;
  return Math.max(0, Math.min(100, Math.floor((done * 100) / total)));
}

// Speed over the last few seconds of samples, so a stall shows quickly and a
// single burst does not swing the estimate.
export class RateMeter {
  constructor(windowMs = 4000) {
    this.windowMs = windowMs;
    this.samples = [];
  }

  reset() {
    this.samples = [];
  }

  add(done, nowMs) {
    const last = this.samples[this.samples.length - 1];
    // The transfer started over, or came back after a pause longer than the window (a retry):
    // the speed starts afresh rather than counting the pause or jumping.
    if (last && (done < last.done || nowMs - last.at > this.windowMs)) this.samples = [];
    this.samples.push({ done, at: nowMs });
    while (this.samples.length > 2 && nowMs - this.samples[1].at >= this.windowMs) this.samples.shift();
  }

  // Bytes per second, or null while there is too little to go on.
  bytesPerSecond() {
    if (this.samples.length < 2) return null;
    const first = this.samples[0];
    const last = this.samples[this.samples.length - 1];
    const span = last.at - first.at;
    if (span < 500) return null;
    return ((last.done - first.done) * 1000) / span;
  }

  secondsLeft(total) {
    const rate = this.bytesPerSecond();
    const last = this.samples[this.samples.length - 1];
    if (!total || !rate || rate <= 0 || !last) return null;
    return Math.max(0, (total - last.done) / rate);
  }
}

// Long entry names keep their start and their end (the file's own name) with
// an ellipsis in the middle.
export function shortenMiddle(text, max = 60) {
  const value = String(text || '');
  const chars = [...value];
  if (chars.length <= max) return value;
  const tail = Math.ceil((max - 1) * 0.6);
  const head = max - 1 - tail;
  return chars.slice(0, head).join('') + '…' + chars.slice(chars.length - tail).join('');
}
