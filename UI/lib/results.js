// What a result code means to the user, by the step that reported it.
import { t } from './strings.js';

// The program's result codes, named as the program names them (base/result_codes.h: OK is
// kResultOk, CANCELLED kResultCancelled and so on). Most are Windows system error codes.
export const OK = 0;
export const UNREADABLE = 2;
export const ACCESS_DENIED = 5;
export const INVALID_DATA = 13;
export const INTEGRITY_FAILED = 23;
export const HANDLE_DISK_FULL = 39;
export const CANNOT_MAKE = 82;
export const INVALID_PARAMETER = 87;
export const DISK_FULL = 112;
export const NOT_STARTED = 120;
export const NOT_FOUND = 404;
export const TIMEOUT = 1460;
export const CANCELLED = 1602;
export const TRANSFER_FAILED = 1603;
export const NO_DETAILS = 1604;
export const ENTRY_FAILED = 1632;

// WinHTTP codes of the network layer (platform/http_errors.h: HTTP_TIMEOUT is
// kErrorHttpTimeout), also found inside a "too many transient errors" message as an HRESULT
// (0x80072EE7 is 12007, and so on).
export const HTTP_TIMEOUT = 12002;
export const NAME_NOT_RESOLVED = 12007;
export const CANNOT_CONNECT = 12029;
export const CONNECTION_ERROR = 12030;
export const INVALID_SERVER_RESPONSE = 12152;
export const SECURE_FAILURE = 12175;

const NETWORK = {
  [HTTP_TIMEOUT]: 'downloadTimeout',
  [NAME_NOT_RESOLVED]: 'downloadNameNotResolved',
  [CANNOT_CONNECT]: 'downloadCannotReach',
  [CONNECTION_ERROR]: 'downloadConnectionLost',
  [INVALID_SERVER_RESPONSE]: 'downloadBadResponse',
  [SECURE_FAILURE]: 'downloadSecureFailure',
};

const DOWNLOAD = {
  [CANCELLED]: 'downloadCancelled',
  407: 'downloadProxyAuth',  // the network's proxy, not the server, wants a user name and password
  [DISK_FULL]: 'downloadDiskFull',
  [HANDLE_DISK_FULL]: 'downloadDiskFull',
  [ACCESS_DENIED]: 'downloadNoRight',
  [CANNOT_MAKE]: 'downloadFolderFailed',
  [INTEGRITY_FAILED]: 'downloadIntegrity',
  [INVALID_PARAMETER]: 'downloadBadName',
  [TIMEOUT]: 'downloadTimeout',
  [TRANSFER_FAILED]: 'downloadInterrupted',
  [NO_DETAILS]: 'downloadNoDetails',
  ...NETWORK,
};

const EXTRACT = {
  [CANCELLED]: 'extractCancelled',
  [UNREADABLE]: 'extractUnreadable',
  [ENTRY_FAILED]: 'extractEntryFailed',
  [DISK_FULL]: 'extractDiskFull',
  [HANDLE_DISK_FULL]: 'extractDiskFull',
};

// HTTP answers that say no, by what the user can do: ask for a new link, or for the current file.
const HTTP_REFUSED = new Set([401, 403]);
const HTTP_NOT_THERE = new Set([NOT_FOUND, 410]);

// Installer exit codes with a sentence of their own: Windows Installer's (also what most
// installer tools pass on) and the low codes of the usual installer tools (Inno Setup, NSIS).
// 5 and 193 are also what a start that failed reports, so their sentences cover both.
const INSTALL = {
  1: 'installStoppedEarly',
  2: 'installAbortedBeforeStart',
  3: 'installPrepareFailed',
  4: 'installFailedDuring',
  5: 'installCancelledOrDenied',
  6: 'installKilled',
  7: 'installCannotProceed',
  8: 'installRestartFirst',
  193: 'installNotAProgram',
  740: 'installNeedsAdmin',
  1601: 'installServiceUnavailable',
  1603: 'installFatal',
  1618: 'installBusy',
  1619: 'installPackageUnopened',
  1620: 'installPackageInvalid',
  1625: 'installPolicy',
  1633: 'installWrongPlatform',
  1638: 'installOtherVersion',
  1639: 'installBadArguments',
};

// The note the extraction adds to "not readable" when the file is a web page.
const HTML_PAGE_NOTE = /\bHTML page\b/;

// Exit codes of installers that mean "installed, restart to finish".
const RESTART_CODES = new Set([3010, 1641]);

export function installSucceeded(code) {
  return code === OK || RESTART_CODES.has(code);
}

export function needsRestart(code) {
  return RESTART_CODES.has(code);
}

// The sentence for a failed step. context: { launcherName, reportsOffered }.
export function describeResult(step, code, message = '', context = {}) {
  switch (step) {
    case 'download':
      return describeDownload(code, message);
    case 'extract':
      if (code === UNREADABLE && HTML_PAGE_NOTE.test(message || '')) return t('loginPage');
      return t(EXTRACT[code] || 'extractOther');
    case 'install':
      if (code === NOT_FOUND) return t('installMissing', { launcher: context.launcherName || '' });
      if (code === NOT_STARTED) return t('installNotStarted');
      if (code === CANCELLED) return t('installCancelled');
      if (INSTALL[code]) return t(INSTALL[code]);
      return t(context.reportsOffered ? 'installUnknownReport' : 'installUnknownTell', { code });
    default:
      return t('downloadOther');
  }
}

function describeDownload(code, message) {
  if (code === TIMEOUT) {
    // Gave up after transient errors: the message names the last one.
    const inner = innerWindowsCode(message);
    if (inner && NETWORK[inner]) return t(NETWORK[inner]);
  }
  if (DOWNLOAD[code]) return t(DOWNLOAD[code]);
  if (HTTP_REFUSED.has(code)) return t('downloadRefused', { code });
  if (HTTP_NOT_THERE.has(code)) return t('downloadNotThere', { code });
  if (code >= 500 && code < 600) return t('downloadServerTrouble', { code });
  if (code >= 400 && code < 500) return t('downloadHttpError', { code });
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
