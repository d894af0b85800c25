// Start of the page: read the product settings beside the page, then hand over
// to the step machine.
import { Bridge } from './bridge.js';
import { Road } from './road.js';
import { INVALID_DATA } from './results.js';
import { readPageSettings, readProductSettings } from './settings.js';
import { language, loadLanguage, t, useLanguage } from './strings.js';
import { View, applyTexts } from './view.js';

// A JSON file of the page's folder: { raw } or { problem }.
async function loadJson(name) {
  try {
    const response = await fetch(name, { cache: 'no-store' });
    if (!response.ok) throw new Error(`status ${response.status}`);
    return { raw: await response.json() };
  } catch (error) {
    // Some page schemes serve files to XMLHttpRequest only.
    return new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.open('GET', name);
      request.onload = () => {
        try {
          resolve({ raw: JSON.parse(request.responseText) });
        } catch (parseError) {
          resolve({ problem: `${name} is not valid JSON (${parseError.message})` });
        }
      };
      request.onerror = () => resolve({ problem: `${name} could not be read (${error.message})` });
      request.send();
    });
  }
}

// The system's languages (WebKitGTK takes them from the locale, WebView2 from Windows), the
// first one the page has a file for; English when none.
async function chooseLanguage() {
  const preferred = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language];
  useLanguage(await loadLanguage(preferred, (tag) => import(`../lang/${tag}.js`)));
  const { lang, dir } = language();
  document.documentElement.lang = lang;
  document.documentElement.dir = dir;
}

async function main() {
  await chooseLanguage();
  // Texts first, so the window never shows an empty frame while the settings load.
  applyTexts(document);
  document.getElementById('headline').textContent = t('loading');
  const bridge = new Bridge(window);
  const [loaded, build] = await Promise.all([loadJson('product.json'), loadJson('page-settings.json')]);
  const checked = loaded.problem ? { problem: loaded.problem } : readProductSettings(loaded.raw);
  // The program starts the page of an unattended run (--silent) with this query.
  const unattended = new URLSearchParams(window.location.search).get('silent') === '1';
  const road = new Road({
    bridge, settings: checked.settings || {}, pageSettings: readPageSettings(build.raw), unattended,
  });
  const view = new View(document, road);
  road.subscribe((state) => view.render(state));
  window.productDownloader = road; // for the inspector and the end-to-end tests
  if (checked.problem) {
    road.log('ERROR', `Product settings unusable: ${checked.problem}`);
    road.update({ ready: true });
    road.fail('settings', INVALID_DATA, checked.problem, t('settingsUnusable'));
    return;
  }
  road.boot();
}

main();
