// The download's notice of a wait before its next attempt. The program writes it in English
// ("The server answered 503; trying again in 8 s (attempt 3 of 20)", download/bits_job_retry.cpp);
// the page reads its reason, seconds and attempts and says it in the page's language. A notice
// of any other form is shown as it came.
import { t } from './strings.js';

const NOTICE = /^(.*); trying again in (\d+) s \(attempt (\d+) of (\d+)\)$/;
// The reasons the program gives, each with its text and the value it carries, if any.
const REASONS = [
  [/^The server answered (\d+)$/, 'retryReasonHttp', 'status'],
  [/^The server cannot be reached$/, 'retryReasonCannotReach'],
  [/^The server's name cannot be found$/, 'retryReasonNameNotFound'],
  [/^The server does not answer$/, 'retryReasonNoAnswer'],
  [/^The connection to the server was lost$/, 'retryReasonConnectionLost'],
  [/^No secure connection to the server could be made$/, 'retryReasonSecureFailure'],
  [/^The server's answer could not be read$/, 'retryReasonBadAnswer'],
  [/^The download was interrupted$/, 'retryReasonInterrupted'],
  [/^The download failed \((0x[0-9A-Fa-f]+)\)$/, 'retryReasonOther', 'code'],
];

export function retryNoticeText(notice) {
  const text = String(notice ?? '');
  const parts = NOTICE.exec(text);
  if (!parts) return text;
  const [, reasonText, seconds, attempt, attempts] = parts;
  for (const [pattern, key, valueName] of REASONS) {
    const match = pattern.exec(reasonText);
    if (!match) continue;
    const reason = t(key, valueName ? { [valueName]: match[1] } : {});
    return t('retryNotice', { reason, wait: t('retryWait', { seconds, attempt, attempts }) });
  }
  return text;
}
