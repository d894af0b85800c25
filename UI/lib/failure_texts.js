// What the page says when something goes wrong, and what the user can do about it. Kept in
// one table, apart from the other texts, so a translation takes it over in one piece;
// {name} marks a value filled in at run time, as in strings.js.
export const failureTexts = {
  // The download, by what the user can do about it.
  downloadCannotReach: 'The server cannot be reached. Check your internet connection, then try again.',
  downloadRefused: 'The server refused to hand over the installation file (HTTP {code}). The download link may have expired or need a sign-in: ask the product team for a new one.',
  downloadNotThere: 'The installation file is not on the server (HTTP {code}). It may have been moved or removed: ask the product team for the current download.',
  downloadServerTrouble: 'The server has a problem right now (HTTP {code}). Try again in a few minutes.',
  downloadDiskFull: 'The disk is full, so the download could not be saved. Free some space on the disk, then try again.',
  downloadNoRight: 'The download could not be saved: this account may not write to the temporary folder.',

  // A web page came instead of the archive.
  loginPage: 'A web page arrived instead of the installer. A network login page (as in hotels, trains or offices) may be in the way: open any web page in your browser, sign in, then try again.',

  // Product settings that would run an installer nobody can vouch for.
  unverifiedHttp: 'The installer would come over an unprotected connection (http) with no checksum to prove it is genuine, so it is not used. The product team must give an https address or the file’s SHA-256.',
  unverifiedHttpAllowed: 'Developer mode: this product allows its installer over plain http without a checksum (allowUnverifiedHttp). Anyone on the network could replace it.',

  // Reports.
  failedSublineNoReport: 'You can try again. If it keeps failing, tell the product team what “Details” shows.',
  reportUnavailable: 'Reports are not set up for this product, so nothing was sent. Please tell the product team what “Details” shows.',

  // Installer exit codes: Windows Installer's, then those of the usual installer tools.
  installFatal: 'The installer stopped with a fatal error (code 1603). Restart the computer and try again.',
  installBusy: 'Another installation is already running (code 1618). Wait until it has finished, then try again.',
  installPackageUnopened: 'The installer could not open its package (code 1619). Try again: the download may be damaged.',
  installPackageInvalid: 'The installer’s package is not a valid one (code 1620). Try again: the download may be damaged.',
  installPolicy: 'A system policy forbids this installation (code 1625). Ask your administrator to allow it.',
  installWrongPlatform: 'This product is not made for this computer’s processor or system (code 1633).',
  installOtherVersion: 'Another version of this product is already installed (code 1638). Remove it first, then try again.',
  installServiceUnavailable: 'The Windows Installer service could not be reached (code 1601). Restart the computer, then try again.',
  installBadArguments: 'The installer did not accept the arguments it was given (code 1639). Please tell the product team.',
  installStoppedEarly: 'The installer stopped before it finished (code 1): it was cancelled or could not begin its work.',
  installAbortedBeforeStart: 'The installer was cancelled before it began (code 2). You can start again whenever you like.',
  installPrepareFailed: 'The installer failed while getting ready (code 3). Restart the computer, then try again.',
  installFailedDuring: 'The installer failed during the installation (code 4). Restart the computer, then try again.',
  installCancelledOrDenied: 'The installer was cancelled, or it could not be started (code 5).',
  installKilled: 'The installer was stopped from outside (code 6).',
  installCannotProceed: 'The installer found it cannot go on on this computer (code 7); it usually says why before it closes.',
  installRestartFirst: 'The installer needs a restart of the computer before it can go on (code 8). Restart, then try again.',
  installNotAProgram: 'The installer file is not a program this computer can run (code 193).',
  installNeedsAdmin: 'The installer needs administrator rights (code 740).',
  installUnknownReport: 'The installer ended with code {code}. Send a report so the product team can look into it.',
  installUnknownTell: 'The installer ended with code {code}. Please tell the product team this code.',
};

export function ft(key, values = {}) {
  const text = Object.prototype.hasOwnProperty.call(failureTexts, key) ? failureTexts[key] : key;
  return text.replace(/\{(\w+)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole);
}
