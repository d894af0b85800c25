// The page's language: which one is in use, and the texts it shows or announces.
// The texts live in ../lang/<tag>.js, one file per language; English is built in and fills
// in any text a translation lacks.
import english from '../lang/en.js';

// The English texts, for tests and for code that needs the original wording.
export const strings = english.texts;

let active = english;
let pluralRules = new Intl.PluralRules('en');

// A language file's export, checked: { lang, dir, texts } or null.
export function checkLanguage(candidate) {
  if (!candidate || typeof candidate !== 'object') return null;
  const { lang, dir, texts } = candidate;
  if (typeof lang !== 'string' || !isLanguageTag(lang)) return null;
  if (dir !== 'ltr' && dir !== 'rtl') return null;
  if (!texts || typeof texts !== 'object' || Array.isArray(texts)) return null;
  return { lang, dir, texts };
}

export function useLanguage(language) {
  active = checkLanguage(language) || english;
  pluralRules = new Intl.PluralRules(active.lang);
}

export function language() {
  return { lang: active.lang, dir: active.dir };
}

export function isLanguageTag(tag) {
  try {
    return typeof tag === 'string' && Intl.getCanonicalLocales(tag).length === 1;
  } catch {
    return false;
  }
}

// The language files to try, best first, for the system's list of languages
// (navigator.languages): each tag as it is, then without its region or script, then English.
export function candidateTags(preferred) {
  const tags = [];
  for (const raw of preferred || []) {
    if (!isLanguageTag(raw)) continue;
    const tag = Intl.getCanonicalLocales(raw)[0];
    const base = tag.split('-')[0];
    for (const name of [tag, base]) if (!tags.includes(name)) tags.push(name);
  }
  if (!tags.includes('en')) tags.push('en');
  return tags;
}

// Loads the first language of the list that the page ships; importLanguage(tag) resolves to
// the file's module or rejects when there is none.
export async function loadLanguage(preferred, importLanguage) {
  for (const tag of candidateTags(preferred)) {
    if (tag === english.lang) return english;
    try {
      const checked = checkLanguage((await importLanguage(tag)).default);
      if (checked) return checked;
    } catch {
      // No file for this tag: the next one.
    }
  }
  return english;
}

function lookup(key) {
  const own = Object.prototype.hasOwnProperty;
  if (own.call(active.texts, key)) return active.texts[key];
  if (own.call(english.texts, key)) return english.texts[key];
  return key;
}

// The text of `key` with its {placeholders} filled in from `values`. A text with plural forms
// is chosen by values.count, which is written as a number of the language.
export function t(key, values = {}) {
  let text = lookup(key);
  const filled = { ...values };
  if (text && typeof text === 'object') {
    const count = Number(values.count);
    text = text[pluralRules.select(count)] ?? text.other ?? key;
    filled.count = new Intl.NumberFormat(active.lang).format(count);
  }
  return String(text).replace(/\{(\w+)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(filled, name) ? String(filled[name]) : whole);
}
