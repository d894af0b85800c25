// English: the page's own language, and the text of any key a translation leaves out.
// A translation is one more file like this one, named for its language tag (de.js, pt-BR.js);
// see docs/page-languages.md. Each text is a whole sentence; {name} marks a value filled in at
// run time, and a text given as { one, other, ... } is chosen by the number {count} with the
// language's plural rules (Intl.PluralRules).
export default {
  lang: 'en',
  dir: 'ltr',
  texts: {
    windowTitle: 'Product downloader',
    windowTitleNamed: '{product} – Product downloader',
    productFallbackName: 'the product',
    minimise: 'Minimise',
    openLog: 'Log',
    closeLog: 'Hide log',
    refreshLog: 'Refresh',
    logTitle: 'Program log',
    logEmpty: 'No log entries yet.',
    openInspector: 'Inspector',
    stepsLabel: 'Steps',

    stepCheck: 'Check',
    stepDownload: 'Download',
    stepExtract: 'Extract',
    stepInstall: 'Install',
    stepDone: 'Done',
    stepStateDone: 'done',
    stepStateCurrent: 'in progress',
    stepStateFailed: 'failed',
    stepStatePending: 'not started',

    loading: 'Getting ready…',
    readyHeadline: 'Ready to install {product}',
    readySubline: 'The installer is downloaded, unpacked and started for you.',
    checkHeadline: 'Checking your computer…',
    checkSubline: 'Making sure there is room for {product}.',
    downloadHeadline: 'Downloading {product}…',
    downloadWaiting: 'Connecting to the server…',
    downloadStalled: {
      one: 'No news from the server for {count} second. Still trying…',
      other: 'No news from the server for {count} seconds. Still trying…',
    },
    extractHeadline: 'Unpacking {product}…',
    installHeadline: 'Installing {product}…',
    installSubline: 'Follow the installer. This window comes back when it has finished.',
    doneHeadline: '{product} is installed.',
    doneSubline: 'You can close this window.',
    doneRestartSubline: 'Restart your computer to finish the installation.',
    cancellingHeadline: 'Stopping…',
    failedSubline: 'You can try again, or send a report to the product team.',
    cancelledSubline: 'You can start again whenever you like.',
    spaceSubline: 'Free some space on the disk, then try again.',

    progressOf: '{done} of {total}',
    progressSoFar: '{done} so far',
    timeLeft: '{time} left',
    currentFile: 'File: {file}',
    announceDownloadProgress: '{percent} downloaded',
    announceExtractProgress: '{percent} unpacked',
    progressSeparator: ' · ',

    // Sizes count in units of 1024 bytes, and say so.
    bytesB: '{n} B',
    bytesKiB: '{n} KiB',
    bytesMiB: '{n} MiB',
    bytesGiB: '{n} GiB',
    bytesTiB: '{n} TiB',
    perSecond: '{size}/s',
    // {hours}, {minutes} and {seconds} arrive with their units (Intl.NumberFormat).
    durationMinutesSeconds: '{minutes} {seconds}',
    durationHoursMinutes: '{hours} {minutes}',

    buttonStart: 'Install',
    buttonCancel: 'Cancel',
    buttonRetry: 'Try again',
    buttonReport: 'Send report',
    buttonClose: 'Close',
    details: 'Details',
    detailsCode: 'Code: {code} ({hex})',
    detailsStep: 'Step: {step}',
    detailsMessage: 'Message: {message}',
    reportSending: 'Sending the report…',
    reportSent: 'Thank you. The report has been passed on for sending.',
    reportFailed: 'The report could not be sent.',

    closeTitle: 'Stop and close?',
    closeBodyDownload: 'The download is still running. If you close now, it stops and the files fetched so far are removed.',
    closeBodyExtract: 'Unpacking is still running. If you close now, it stops and the files unpacked so far are removed.',
    closeConfirm: 'Stop and close',
    closeKeep: 'Keep going',
    closingHeadline: 'Closing…',
    closingBody: 'Waiting for the running work to stop and for the files to be removed.',
    closeNow: 'Close now',

    // Sentences for outcomes, by step and result code.
    settingsUnusable: 'The product settings are missing or incomplete, so nothing can be installed.',
    notEnoughSpace: 'There is not enough free disk space: {needed} are needed, {free} are free.',

    downloadCancelled: 'The download was cancelled.',
    downloadProxyAuth: 'The network\'s proxy server asks for a user name and password. Ask your IT department for the proxy setting.',
    downloadHttpError: 'The server could not deliver the installation file (HTTP {code}).',
    downloadConnectionLost: 'The connection to the server was lost.',
    downloadNameNotResolved: 'The server’s name could not be found. Check your internet connection.',
    downloadTimeout: 'The server took too long to answer.',
    downloadSecureFailure: 'A secure connection to the server could not be made.',
    downloadBadResponse: 'The server sent an answer that could not be understood.',
    downloadDiskFull: 'The disk is full, so the download could not be saved. Free some space on the disk, then try again.',
    downloadFolderFailed: 'The folder for the download could not be created.',
    downloadIntegrity: 'The downloaded file failed its integrity check: it is damaged or not the expected file.',
    downloadBadName: 'The product settings name no usable file for the download.',
    downloadInterrupted: 'The download stopped unexpectedly.',
    downloadNoDetails: 'The download failed because of a network or permission problem.',
    downloadOther: 'The download failed.',

    extractCancelled: 'Unpacking was cancelled.',
    extractUnreadable: 'The downloaded file is not a readable archive.',
    extractEntryFailed: 'Some files could not be unpacked.',
    extractDiskFull: 'The disk is full, so the files could not be unpacked.',
    extractOther: 'Unpacking failed.',

    installMissing: 'The installer “{launcher}” was not found in the downloaded files.',
    installNotStarted: 'The installer could not be started.',
    installCancelled: 'The installation was cancelled in the installer.',

    // The download, by what the user can do about it.
    downloadCannotReach: 'The server cannot be reached. Check your internet connection, then try again.',
    downloadRefused: 'The server refused to hand over the installation file (HTTP {code}). The download link may have expired or need a sign-in: ask the product team for a new one.',
    downloadNotThere: 'The installation file is not on the server (HTTP {code}). It may have been moved or removed: ask the product team for the current download.',
    downloadServerTrouble: 'The server has a problem right now (HTTP {code}). Try again in a few minutes.',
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

    // The download's wait before its next attempt. The program writes the notice in English
    // (download/bits_job_retry.cpp); UI/lib/retry_notice.js reads its reason, seconds and
    // attempts and says it with these texts, which in English give the program's own words.
    retryNotice: '{reason}; {wait}',
    retryWait: 'trying again in {seconds} s (attempt {attempt} of {attempts})',
    retryReasonHttp: 'The server answered {status}',
    retryReasonCannotReach: 'The server cannot be reached',
    retryReasonNameNotFound: "The server's name cannot be found",
    retryReasonNoAnswer: 'The server does not answer',
    retryReasonConnectionLost: 'The connection to the server was lost',
    retryReasonSecureFailure: 'No secure connection to the server could be made',
    retryReasonBadAnswer: "The server's answer could not be read",
    retryReasonInterrupted: 'The download was interrupted',
    retryReasonOther: 'The download failed ({code})',
  },
};
