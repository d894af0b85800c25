// Decoding of the records the program passes to the page: base64 of UTF-8 JSON.

// Integers from 2^53 up cannot be held exactly; the program's "unknown" marker
// (all 64 bits set) is one of them, so any such total counts as unknown.
const EXACT_LIMIT = 2 ** 53;

const utf8 = new TextDecoder('utf-8');

export function decodePayload(b64) {
  if (typeof b64 !== 'string') return null;
  let binary;
  try {
    binary = atob(b64);
  } catch {
    return null;
  }
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  let record;
  try {
    record = JSON.parse(utf8.decode(bytes));
  } catch {
    return null;
  }
  if (!record || typeof record !== 'object' || Array.isArray(record)) return null;
  return {
    name: textOf(record.name),
    cbid: textOf(record.cbid),
    jsp: textOf(record.jsp),
    message: textOf(record.message),
    result: countOf(record.result),
    done: countOf(record.done),
    todo: countOf(record.todo),
  };
}

// The total in bytes when it is known, otherwise null.
export function knownTotal(todo) {
  return Number.isFinite(todo) && todo > 0 && todo < EXACT_LIMIT ? todo : null;
}

// Messages that carry a JSON document (completion of a download, log data, ...).
export function parseJsonMessage(message) {
  try {
    return JSON.parse(message);
  } catch {
    return null;
  }
}

function textOf(value) {
  return typeof value === 'string' ? value : '';
}

function countOf(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}
