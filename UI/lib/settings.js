// Reading and checking the product settings (product.json).

const DEFAULT_LAUNCHER = 'Setup.exe';

// Returns { settings } or { problem } with a short English reason for the log
// and the details view.
export function readProductSettings(raw) {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return { problem: 'not a JSON object' };
  const problems = [];
  const text = (key, required) => {
    const value = raw[key];
    if (value === undefined || value === null || value === '') {
      if (required) problems.push(`"${key}" is missing`);
      return '';
    }
    if (typeof value !== 'string') {
      problems.push(`"${key}" must be text`);
      return '';
    }
    return value;
  };

  const productName = text('productName', false);
  const url = text('url', true);
  if (url && !/^https?:\/\//i.test(url)) problems.push('"url" must start with http:// or https://');
  const archiveName = text('archive_name', true);
  const sha256 = text('sha256', false).toLowerCase();
  if (sha256.startsWith('<')) {
    problems.push('"sha256" is still the template\'s placeholder: write the archive\'s SHA-256 into it '
      + '(tools/set-archive-sha256 ARCHIVE product.json), or leave it empty for an https "url"');
  } else if (sha256 && !/^[0-9a-f]{64}$/.test(sha256)) {
    problems.push('"sha256" must be 64 hexadecimal digits');
  }
  const launcherName = text('launcherName', false) || DEFAULT_LAUNCHER;
  // "none", "system" or "http://host:port"; the program checks the address itself.
  const proxy = text('proxy', false) || 'none';
  // This file is readable by anyone: a proxy's user name and password come from the user's own
  // store, and refused here they are never kept with the settings or sent anywhere.
  if (/^[^:/?#]+:\/\/[^/?#]*@/.test(proxy)) {
    problems.push('"proxy" must not carry a user name or password ("http://host:port" only): '
      + 'the program takes the proxy\'s credentials from the user\'s own store');
  }

  let requiredSpaceMB = 0;
  if (raw.requiredSpaceMB !== undefined) {
    if (typeof raw.requiredSpaceMB === 'number' && Number.isFinite(raw.requiredSpaceMB) && raw.requiredSpaceMB >= 0) {
      requiredSpaceMB = raw.requiredSpaceMB;
    } else {
      problems.push('"requiredSpaceMB" must be a number of MiB, 0 or more');
    }
  }

  let skuSettings = { installerArgs: '' };
  if (raw.skuSettings !== undefined) {
    const sku = raw.skuSettings;
    if (!sku || typeof sku !== 'object' || Array.isArray(sku)) {
      problems.push('"skuSettings" must be an object');
    } else if (sku.installerArgs !== undefined && typeof sku.installerArgs !== 'string') {
      problems.push('"skuSettings.installerArgs" must be text');
    } else {
      skuSettings = { ...sku, installerArgs: sku.installerArgs || '' };
    }
  }

  let autoStart = true;
  if (raw.autoStart !== undefined) {
    if (typeof raw.autoStart === 'boolean') autoStart = raw.autoStart;
    else problems.push('"autoStart" must be true or false');
  }

  let allowUnverifiedHttp = false;
  if (raw.allowUnverifiedHttp !== undefined) {
    if (typeof raw.allowUnverifiedHttp === 'boolean') allowUnverifiedHttp = raw.allowUnverifiedHttp;
    else problems.push('"allowUnverifiedHttp" must be true or false');
  }

  if (problems.length) return { problem: problems.join('; ') };
  const settings = {
    productName, url, archive_name: archiveName, sha256, proxy, requiredSpaceMB, launcherName, skuSettings, autoStart,
  };
  // Stored only when set, so the settings document of every other product stays as it was.
  if (allowUnverifiedHttp) settings.allowUnverifiedHttp = true;
  return { settings };
}

// An archive over plain http without a checksum: anyone on the way could hand over another
// installer, which then runs with administrator rights.
export function unverifiedHttp(settings) {
  return /^http:\/\//i.test(settings.url || '') && !settings.sha256;
}

// Such an archive is refused unless the product team asked for it in product.json.
export function refusesUnverifiedHttp(settings) {
  return unverifiedHttp(settings) && settings.allowUnverifiedHttp !== true;
}

// Settings of the page's own build, beside product.json (page-settings.json): whether error
// reports have somewhere to go. Anything unreadable counts as "no".
export function readPageSettings(raw) {
  const object = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  return { errorReports: object.errorReports === true };
}

// Developer mode as the program's system report shows it.
export function isDevMode(sysInfo) {
  const value = sysInfo && typeof sysInfo.VRH_IS_DEV === 'string' ? sysInfo.VRH_IS_DEV : '';
  return value.startsWith('1') || value.toLowerCase() === 'true';
}

// Free MiB of the system drive, or null when the program could not tell.
export function freeSpaceMB(sysInfo) {
  const space = sysInfo && sysInfo.DriveSpace;
  if (!space || typeof space.AvaliableMB !== 'string' || !/^\d+$/.test(space.AvaliableMB)) return null;
  return Number(space.AvaliableMB);
}

// The URL without its query: pre-signed links carry a signature there, which
// has no place in reports.
export function urlForReport(url) {
  const cut = String(url || '').search(/[?#]/);
  return cut < 0 ? String(url || '') : String(url).slice(0, cut);
}
