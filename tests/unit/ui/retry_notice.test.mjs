import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { retryNoticeText } from '../../../UI/lib/retry_notice.js';
import { useLanguage } from '../../../UI/lib/strings.js';

const german = (await import('../../../UI/lang/de.js')).default;
const wait = (reason, seconds = 8) => `${reason}; trying again in ${seconds} s (attempt 3 of 20)`;
const inGerman = (reason, seconds = 8) => `${reason}; neuer Versuch in ${seconds} s (Versuch 3 von 20)`;

function say(notice, language) {
  useLanguage(language);
  try {
    return retryNoticeText(notice);
  } finally {
    useLanguage(null);
  }
}

// Every reason the program gives, as the program writes it, and in German.
const REASONS = [
  ['The server answered 503', 'Der Server hat mit 503 geantwortet'],
  ['The server cannot be reached', 'Der Server ist nicht erreichbar'],
  ["The server's name cannot be found", 'Der Name des Servers wurde nicht gefunden'],
  ['The server does not answer', 'Der Server antwortet nicht'],
  ['The connection to the server was lost', 'Die Verbindung zum Server wurde unterbrochen'],
  ['No secure connection to the server could be made', 'Es konnte keine sichere Verbindung zum Server hergestellt werden'],
  ["The server's answer could not be read", 'Die Antwort des Servers war nicht lesbar'],
  ['The download was interrupted', 'Der Download wurde unterbrochen'],
  ['The download failed (0x80200010)', 'Der Download ist fehlgeschlagen (0x80200010)'],
];

test('the program\'s notices of a wait are said in the page\'s language; English keeps the program\'s words', () => {
  for (const [reason, germanReason] of REASONS) {
    assert.equal(say(wait(reason), null), wait(reason));
    assert.equal(say(wait(reason), german), inGerman(germanReason));
  }
  assert.equal(say(wait('The server answered 429', 120), german), inGerman('Der Server hat mit 429 geantwortet', 120));
  // Forms the page does not know are shown as they came, in every language.
  for (const notice of [wait('Something new'), 'Waiting for the network', 'The server answered 503; trying again soon',
    wait('The server answered 503x'), '', undefined]) {
    assert.equal(say(notice, german), String(notice ?? ''), String(notice));
  }
});

// The page knows the program's forms only by their words: every reason the program can write
// must be one the page reads, or the German page would show it in English.
test('every reason the program writes is a form the page reads', () => {
  const source = readFileSync(fileURLToPath(new URL('../../../download/bits_job_retry.cpp', import.meta.url)), 'utf8');
  assert.match(source, /"; trying again in " \+ .* \+ " s \(attempt " \+ .* \+\s*" of " \+ .* \+ "\)"/s);
  const reasons = [...source.matchAll(/return "([^"]*)"(?: \+ (std::to_string|FormatHresult)\([^;]*?\)(?: \+ "([^"]*)")?)?;/g)]
    .map(([, head, value, tail]) => head + (value === 'std::to_string' ? '503' : value ? '0x80200010' : '') + (tail || ''));
  assert.ok(reasons.length >= 9, reasons.join(' | '));
  for (const reason of reasons) assert.notEqual(say(wait(reason), german), wait(reason), reason);
});
