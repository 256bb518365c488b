import { describe, expect, it } from 'vitest';
import {
  isValidBic,
  isValidCountry,
  isValidIban,
  isValidLeitwegId,
  isValidPrice,
  isValidRate,
  isValidVatId,
} from './field-checks';

describe('field checks', () => {
  // VAT ids: white space removed and upper-cased; DE needs exactly nine digits.
  it.each([
    ['de 123 456 789', true],
    ['DE123456789', true],
    ['DE12345678', false],
    ['DE1234567890', false],
    ['ATU12345678', true],
    ['FR*1', true],
    ['F1234', false],
    ['XX1', false],
  ])('VAT id %s → %s', (value, valid) => {
    expect(isValidVatId(value)).toBe(valid);
  });

  // IBAN: shape and MOD 97-10; one changed digit breaks the check.
  it.each([
    ['DE89 3704 0044 0532 0130 00', true],
    ['de89370400440532013000', true],
    ['DE89 3704 0044 0532 0130 01', false],
    ['DE88 3704 0044 0532 0130 00', false],
    ['DE89 3704', false],
    ['GB82 WEST 1234 5698 7654 32', true],
  ])('IBAN %s → %s', (value, valid) => {
    expect(isValidIban(value)).toBe(valid);
  });

  // BIC: 8 or 11 characters, six letters first.
  it.each([
    ['COBADEFF', true],
    ['cobadeffxxx', true],
    ['COBADEFFX', false],
    ['COBADEF', false],
    ['C0BADEFF', false],
  ])('BIC %s → %s', (value, valid) => {
    expect(isValidBic(value)).toBe(valid);
  });

  // Prices in German notation with optional thousands points.
  it.each([
    ['1.234,50', true],
    ['68,00', true],
    ['1234,5', true],
    ['-5', true],
    ['12.5', false],
    ['1.23,00', false],
    ['abc', false],
  ])('price %s → %s', (value, valid) => {
    expect(isValidPrice(value)).toBe(valid);
  });

  // Rates: one or two digits with up to two decimals.
  it.each([
    ['7', true],
    ['7,25', true],
    [' 19 ', true],
    ['107', false],
    ['7.5', false],
    ['7,255', false],
  ])('rate %s → %s', (value, valid) => {
    expect(isValidRate(value)).toBe(valid);
  });

  // Country codes are two letters in either case.
  it('checks country codes', () => {
    expect(isValidCountry('de')).toBe(true);
    expect(isValidCountry('DEU')).toBe(false);
    expect(isValidCountry('D1')).toBe(false);
  });

  // Leitweg-IDs: shape plus MOD 97-10 over the text without hyphens.
  it.each([
    ['04011000-12345-03', true],
    ['04011000-12345-67', false],
    ['991-abc-29', true],
    ['991-ABC-28', false],
    ['0401100012345-03x', false],
  ])('Leitweg-ID %s → %s', (value, valid) => {
    expect(isValidLeitwegId(value)).toBe(valid);
  });
});
