// German notation for screens: amounts with "." for thousands and "," for decimals.

const CURRENCY_SYMBOLS: Record<string, string> = { EUR: '€', USD: '$', GBP: '£', CHF: 'CHF' };

/**
 * Formats a decimal string (point notation) as currency in German notation, rounded half away
 * from zero to two decimals without floating point. Unreadable input is shown unchanged.
 */
export function formatCurrency(amount: string, currency = 'EUR'): string {
  const match = /^\s*([+-]?)(\d*)(?:\.(\d*))?\s*$/.exec(amount);
  if (!match || (match[2] === '' && (match[3] ?? '') === '')) return amount;
  const negative = match[1] === '-';
  let whole = (match[2] || '0').replace(/^0+(?=\d)/, '');
  const fraction = (match[3] ?? '').padEnd(3, '0');
  let cents = Number(fraction.slice(0, 2));
  if (Number(fraction[2]) >= 5) cents += 1;
  if (cents === 100) {
    cents = 0;
    whole = incrementDigits(whole);
  }
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  const zero = /^0+$/.test(whole) && cents === 0;
  const sign = negative && !zero ? '-' : '';
  const code = currency.trim() || 'EUR';
  const symbol = CURRENCY_SYMBOLS[code] ?? code;
  return `${sign}${grouped},${String(cents).padStart(2, '0')}\u00a0${symbol}`;
}

function incrementDigits(digits: string): string {
  const chars = digits.split('');
  for (let i = chars.length - 1; i >= 0; i -= 1) {
    if (chars[i] === '9') chars[i] = '0';
    else {
      chars[i] = String(Number(chars[i]) + 1);
      return chars.join('');
    }
  }
  return `1${chars.join('')}`;
}

/**
 * A plain decimal (point notation, e.g. a quantity) in German notation: "." for thousands and
 * "," for decimals, every given digit kept (no rounding). Unreadable input is shown unchanged.
 */
export function formatDecimal(value: string): string {
  const match = /^\s*([+-]?)(\d+)(?:\.(\d+))?\s*$/.exec(value);
  if (!match) return value;
  const whole = match[2]!.replace(/^0+(?=\d)/, '').replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  const sign = match[1] === '-' ? '-' : '';
  return match[3] === undefined ? `${sign}${whole}` : `${sign}${whole},${match[3]}`;
}

/** An ISO date YYYY-MM-DD as DD.MM.YYYY (the three parts reversed, joined by points). */
export function formatIsoDate(iso: string): string {
  return iso.split('-').reverse().join('.');
}

/** Date part of an ISO timestamp in German notation; "–" when empty. */
export function formatTimestampDate(timestamp: string): string {
  const date = timestamp.slice(0, 10);
  return /^\d{4}-\d{2}-\d{2}$/.test(date) ? formatIsoDate(date) : '–';
}
