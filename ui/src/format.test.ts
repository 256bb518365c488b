import { describe, expect, it } from 'vitest';
import { formatCurrency, formatDecimal, formatIsoDate, formatTimestampDate } from './format';

describe('German formatting', () => {
  // Amounts get thousands points, a decimal comma and half-away-from-zero rounding.
  it.each([
    ['1190.00', 'EUR', '1.190,00\u00a0€'],
    ['1190', '', '1.190,00\u00a0€'],
    ['0.005', 'EUR', '0,01\u00a0€'],
    ['-2.345', 'EUR', '-2,35\u00a0€'],
    ['999999.995', 'EUR', '1.000.000,00\u00a0€'],
    ['12.5', 'USD', '12,50\u00a0$'],
    ['7', 'SEK', '7,00\u00a0SEK'],
    ['abc', 'EUR', 'abc'],
  ])('%s %s → %s', (amount, currency, expected) => {
    expect(formatCurrency(amount, currency)).toBe(expected);
  });

  // Quantities keep their digits and only change notation.
  it.each([
    ['12.5', '12,5'],
    ['3', '3'],
    ['1250.125', '1.250,125'],
    ['0.5', '0,5'],
    ['-2.50', '-2,50'],
    ['007', '7'],
    ['1,5', '1,5'],
    ['', ''],
  ])('quantity %s → %s', (value, expected) => {
    expect(formatDecimal(value)).toBe(expected);
  });

  // Dates are the ISO parts reversed.
  it('formats dates', () => {
    expect(formatIsoDate('2025-03-01')).toBe('01.03.2025');
    expect(formatTimestampDate('2025-03-01T10:00:00.000Z')).toBe('01.03.2025');
    expect(formatTimestampDate('')).toBe('–');
  });
});
