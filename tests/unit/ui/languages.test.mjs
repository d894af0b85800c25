import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import english from '../../../UI/lang/en.js';
import { candidateTags, checkLanguage, loadLanguage, t, useLanguage } from '../../../UI/lib/strings.js';

const LANG_DIR = new URL('../../../UI/lang/', import.meta.url);
const shipped = readdirSync(fileURLToPath(LANG_DIR)).filter((name) => name.endsWith('.js')).sort();

function placeholders(text) {
  return [...String(text).matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
}

// The forms a text has: one for a plain text, one per plural category otherwise.
function forms(text) {
  return text && typeof text === 'object' ? Object.entries(text) : [['', text]];
}

test('every text the document names is an English key', () => {
  const html = readFileSync(fileURLToPath(new URL('../index.html', LANG_DIR)), 'utf8');
  const named = [...html.matchAll(/data-(?:text|label)="(\w+)"/g)].map((m) => m[1]);
  assert.ok(named.length > 10);
  assert.deepEqual(named.filter((key) => !(key in english.texts)), []);
});

test('the page ships English and German', () => {
  assert.ok(shipped.includes('en.js') && shipped.includes('de.js'), shipped.join(', '));
});

for (const file of shipped) {
  test(`${file} is complete: every key, every plural form, the same placeholders`, async () => {
    const language = checkLanguage((await import(new URL(file, LANG_DIR))).default);
    assert.ok(language, `${file} exports { lang, dir, texts }`);
    assert.equal(`${language.lang}.js`, file, 'the file is named for its language');
    const categories = new Intl.PluralRules(language.lang).resolvedOptions().pluralCategories;
    const missing = Object.keys(english.texts).filter((key) => !(key in language.texts));
    assert.deepEqual(missing, [], `${file} lacks these keys`);
    const unknown = Object.keys(language.texts).filter((key) => !(key in english.texts));
    assert.deepEqual(unknown, [], `${file} has keys English does not know`);
    for (const [key, text] of Object.entries(language.texts)) {
      const englishText = english.texts[key];
      const wanted = placeholders(forms(englishText)[0][1]);
      if (typeof englishText === 'object') {
        assert.equal(typeof text, 'object', `${key}: plural forms as in English`);
        for (const category of categories) assert.ok(category in text, `${key} lacks the form "${category}"`);
      } else {
        assert.equal(typeof text, 'string', `${key} is text`);
      }
      for (const [form, value] of forms(text)) {
        assert.ok(value.trim(), `${key} ${form} is empty`);
        const own = placeholders(value);
        // A form for exactly one thing may say "one" in words instead of {count}.
        const expected = form === 'one' && !own.includes('count') ? wanted.filter((n) => n !== 'count') : wanted;
        assert.deepEqual(own, expected, `${key} ${form}: placeholders`);
      }
    }
  });
}

test('the language follows the system list, region first, then the base language, then English', async () => {
  assert.deepEqual(candidateTags(['de-DE', 'fr', 'de-AT']), ['de-DE', 'de', 'fr', 'de-AT', 'en']);
  assert.deepEqual(candidateTags(['C', '', '../x', 'zh-hant-tw']), ['zh-Hant-TW', 'zh', 'en'],
    'tags that are no language tags are passed over; case as the standard writes it');
  assert.deepEqual(candidateTags(undefined), ['en']);

  const files = {
    de: (await import(new URL('de.js', LANG_DIR))).default,
    'pt-BR': { lang: 'pt-BR', dir: 'ltr', texts: { buttonClose: 'Fechar' } },
    xx: { lang: 'xx', dir: 'sideways', texts: {} }, // unusable: passed over
  };
  const asked = [];
  const importer = async (tag) => {
    asked.push(tag);
    if (!files[tag]) throw new TypeError(`Importing a module script failed: ${tag}`);
    return { default: files[tag] };
  };
  assert.equal((await loadLanguage(['de-CH', 'en-US'], importer)).lang, 'de');
  assert.deepEqual(asked, ['de-CH', 'de']);
  assert.equal((await loadLanguage(['xx', 'pt-BR'], importer)).lang, 'pt-BR');
  assert.equal((await loadLanguage(['fr-FR'], importer)).lang, 'en');
  asked.length = 0;
  assert.equal((await loadLanguage(['en-GB', 'de'], importer)).lang, 'en');
  assert.deepEqual(asked, ['en-GB'], 'English is built in and ends the search');
});

test('texts: named placeholders, plural forms by the language, English for what a translation lacks', async () => {
  const german = (await import(new URL('de.js', LANG_DIR))).default;
  try {
    assert.equal(t('downloadHeadline', { product: 'Demo' }), 'Downloading Demo…');
    assert.equal(t('downloadStalled', { count: 1 }), 'No news from the server for 1 second. Still trying…');
    assert.equal(t('downloadStalled', { count: 1500 }), 'No news from the server for 1,500 seconds. Still trying…');
    assert.equal(t('installMissing', {}), 'The installer “{launcher}” was not found in the downloaded files.');
    assert.equal(t('noSuchKey'), 'noSuchKey');

    useLanguage(german);
    assert.equal(t('downloadHeadline', { product: 'Demo' }), 'Demo wird heruntergeladen…');
    assert.equal(t('downloadStalled', { count: 1500 }), 'Seit 1.500 Sekunden keine Antwort vom Server. Es wird weiter versucht…');

    useLanguage({ lang: 'pl', dir: 'ltr', texts: { downloadStalled: { one: '{count} sekunda', few: '{count} sekundy', many: '{count} sekund', other: '{count} sekundy' } } });
    assert.deepEqual([1, 3, 5, 22].map((count) => t('downloadStalled', { count })),
      ['1 sekunda', '3 sekundy', '5 sekund', '22 sekundy']);
    assert.equal(t('buttonClose'), 'Close', 'a key the file lacks comes in English');
  } finally {
    useLanguage(null);
  }
});
