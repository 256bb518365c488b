// Field checks of the master-data forms. Each takes the raw input; callers test only
// non-blank values, the required rule is separate.

/** Removes ECMAScript white space and upper-cases. */
const compact = (value: string): string => value.replace(/\s/g, '').toUpperCase();

export function isBlank(value: string): boolean {
  return value.trim() === '';
}

export function isValidCountry(value: string): boolean {
  return /^[A-Za-z]{2}$/.test(value.trim());
}

export function isValidVatId(value: string): boolean {
  const id = compact(value.trim());
  if (id.startsWith('DE')) return /^DE\d{9}$/.test(id);
  return /^[A-Z]{2}[A-Z0-9+*]{2,13}$/.test(id);
}

/** Remainder modulo 97 of a letters-and-digits text, letters counted A = 10 … Z = 35. */
function mod97(text: string): number {
  let remainder = 0;
  for (const char of text) {
    const code = char.charCodeAt(0);
    const digits = code >= 65 && code <= 90 ? String(code - 55) : char;
    for (const digit of digits) remainder = (remainder * 10 + (digit.charCodeAt(0) - 48)) % 97;
  }
  return remainder;
}

export function isValidIban(value: string): boolean {
  const iban = compact(value.trim());
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{10,30}$/.test(iban)) return false;
  return mod97(iban.slice(4) + iban.slice(0, 4)) === 1;
}

export function isValidBic(value: string): boolean {
  return /^[A-Z]{6}[A-Z0-9]{2}([A-Z0-9]{3})?$/.test(value.trim().toUpperCase());
}

export function isValidLeitwegId(value: string): boolean {
  const id = compact(value);
  if (!/^(\d{2,12})(?:-([A-Z0-9]{1,30}))?-(\d{2})$/.test(id)) return false;
  return mod97(id.replace(/-/g, '')) === 1;
}

export function isValidPrice(value: string): boolean {
  const text = value.trim();
  return /^-?\d{1,3}(\.?\d{3})*(,\d+)?$/.test(text) || /^-?\d+(,\d+)?$/.test(text);
}

export function isValidRate(value: string): boolean {
  return /^\d{1,2}(,\d{1,2})?$/.test(value.trim());
}
