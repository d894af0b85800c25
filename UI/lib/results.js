// What a result code means to the user, by the step that reported it.
import { t } from './strings.js';

export const CANCELLED = 1602;

// Windows codes of the network layer, also found inside a "too many transient
// errors" message as an HRESULT (0x80072EE7 is 12007, and so on).
const NETWORK = {
  12002: 'downloadTimeout',
  12007: 'downloadNameNotResolved',
  12029: 'downloadNoConnection',
  12030: 'downloadConnectionLost',
  12152: 'downloadBadResponse',
  12175: 'downloadSecureFailure',
};

const DOWNLOAD = {
  [CANCELLED]: 'downloadCancelled',
  404: 'downloadNotFound',
  401: 'downloadForbidden',
  403: 'downloadForbidden',
  112: 'downloadDiskFull',
  39: 'downloadDiskFull',
  5: 'downloadAccessDenied',
  82: 'downloadFolderFailed',
  23: 'downloadIntegrity',
  87: 'downloadBadName',
  1460: 'downloadTimeout',
  1603: 'downloadInterrupted',
  1604: 'downloadNoDetails',
  ...NETWORK,
};

const EXTRACT = {
  [CANCELLED]: 'extractCancelled',
  2: 'extractUnreadable',
  1632: 'extractEntryFailed',
  112: 'extractDiskFull',
  39: 'extractDiskFull',
};

// Exit codes of installers that mean "installed, restart to finish".
const RESTART_CODES = new Set([3010, 1641]);

export function installSucceeded(code) {
  return code === 0 || RESTART_CODES.has(code);
}

export function needsRestart(code) {
  return RESTART_CODES.has(code);
}

// The sentence for a failed step. context: { launcherName }.
export function describeResult(step, code, message = '', context = {}) {
  switch (step) {
    case 'download':
      return describeDownload(code, message);
    case 'extract':
      return t(EXTRACT[code] || 'extractOther');
    case 'install':
      if (code === 404) return t('installMissing', { launcher: context.launcherName || '' });
      if (code === 120) return t('installNotStarted');
      if (code === CANCELLED) return t('installCancelled');
      return t('installExitCode', { code });
    default:
      return t('downloadOther');
  }
}

function describeDownload(code, message) {
  if (code === 1460) {
    // Gave up after transient errors: the message names the last one.
    const inner = innerWindowsCode(message);
    if (inner && NETWORK[inner]) return t(NETWORK[inner]);
  }
  if (DOWNLOAD[code]) return t(DOWNLOAD[code]);
  if (code >= 400 && code < 600) return t('downloadHttpError', { code });
  return t('downloadOther');
}

function innerWindowsCode(message) {
  const match = /0x8007([0-9A-F]{4})\b/i.exec(message || '');
  return match ? parseInt(match[1], 16) : null;
}

// "0x" and upper-case hexadecimal, as the program writes codes in its log.
export function hexCode(code) {
  return '0x' + (code >>> 0).toString(16).toUpperCase();
}

export function detailsText({ step, code, message }) {
  const lines = [t('detailsCode', { code, hex: hexCode(code) })];
  if (step) lines.push(t('detailsStep', { step }));
  if (message) lines.push(t('detailsMessage', { message }));
  return lines.join('\n');
}
