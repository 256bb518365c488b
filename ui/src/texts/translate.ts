import catalogueData from './catalogue.json';

/** The read-only German text catalogue: dotted key → text with `{name}` placeholders. */
export const catalogue: Readonly<Record<string, string>> = Object.freeze({ ...catalogueData });

export type TextValues = Readonly<Record<string, string | number | boolean | null | undefined>>;

const placeholder = /\{(\w+)\}/g;

function fill(text: string, values: TextValues): string {
  // One pass: each placeholder is replaced independently, inserted values are never rescanned.
  return text.replace(placeholder, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) && values[name] !== undefined
      ? String(values[name])
      : whole,
  );
}

function lookup(key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(catalogue, key) ? catalogue[key] : undefined;
}

/** Text of `key` with placeholders filled; the key itself when the catalogue lacks it. */
export function translate(key: string, values: TextValues = {}): string {
  return fill(lookup(key) ?? key, values);
}

/** Like `translate`, but nothing when the key is missing (for keys built from data). */
export function translateOptional(key: string, values: TextValues = {}): string | undefined {
  const text = lookup(key);
  return text === undefined ? undefined : fill(text, values);
}

/** Splits a text with line breaks into the lines that screens show one by one. */
export function textLines(text: string): string[] {
  return text.split('\n');
}

/** Turns a rejection value of a back-end call into the code text that error texts use. */
export function rejectionCode(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === null || reason === undefined) return 'unknown';
  try {
    return JSON.stringify(reason);
  } catch {
    return 'unknown';
  }
}

/**
 * German text for a back-end error code: `flow.error.<code>` when the catalogue has it,
 * otherwise the screen's fallback text (default `flow.error.generic`) with `{code}` filled.
 */
export function errorText(code: string, fallbackKey = 'flow.error.generic'): string {
  return translateOptional(`flow.error.${code}`) ?? translate(fallbackKey, { code });
}

/**
 * A rejection as the reason inside a sentence ("… fehlgeschlagen: {reason}"): the catalogue
 * text of its code when there is one, else the code itself.
 */
export function reasonText(reason: unknown): string {
  const code = rejectionCode(reason);
  return translateOptional(`flow.error.${code}`) ?? code;
}

/** `errorText` for a raw rejection value. */
export function rejectionText(reason: unknown, fallbackKey = 'flow.error.generic'): string {
  return errorText(rejectionCode(reason), fallbackKey);
}
