import { describe, expect, it } from 'vitest';
import { blankArticle, blankCustomer, blankSeller } from '../records/records';
import { articleErrors, customerErrors, sellerErrors } from './field-specs';

describe('master-data form checks', () => {
  // A seller without VAT id and tax number shows the tax message at the tax number.
  it('requires a tax id for the seller', () => {
    const errors = sellerErrors({
      ...blankSeller(),
      name: 'A',
      street: 'S',
      postCode: '1',
      city: 'C',
    });
    expect(errors).toEqual({ taxNumber: 'md.seller.taxRequired' });
    const bad = sellerErrors({
      ...blankSeller(),
      country: 'DEU',
      vatId: 'DE12345678',
      iban: 'DE89 3704 0044 0532 0130 01',
      bic: 'COBADEFFX',
    });
    expect(bad).toMatchObject({
      name: 'md.required',
      country: 'md.country.invalid',
      vatId: 'md.vatId.invalid',
      iban: 'md.iban.invalid',
      bic: 'md.bic.invalid',
    });
    expect(bad.taxNumber).toBeUndefined();
  });

  // An authority needs a Leitweg-ID; a wrong one is reported as invalid.
  it('checks customer Leitweg-IDs', () => {
    expect(customerErrors({ ...blankCustomer(), name: 'Amt', type: 'authority' })).toEqual({
      leitwegId: 'md.customer.leitwegId.required',
    });
    expect(
      customerErrors({ ...blankCustomer(), name: 'Amt', leitwegId: '04011000-12345-67' }),
    ).toEqual({ leitwegId: 'md.customer.leitwegId.invalid' });
    expect(customerErrors({ ...blankCustomer(), name: 'X', country: '' })).toEqual({});
  });

  // Articles need a name, a price and a rate in German notation.
  it('checks article numbers', () => {
    expect(
      articleErrors({ ...blankArticle(), name: 'A', price: '1.234,50', vatRate: '7,25' }),
    ).toEqual({});
    expect(articleErrors({ ...blankArticle(), name: '', price: '12.5', vatRate: '107' })).toEqual({
      name: 'md.required',
      price: 'md.number.invalid',
      vatRate: 'md.number.invalid',
    });
  });
});
