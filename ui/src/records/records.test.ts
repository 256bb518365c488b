import { describe, expect, it } from 'vitest';
import {
  blankCustomer,
  customerToReviewValues,
  newRecordId,
  readArticles,
  readCustomers,
  readSeller,
  reviewValuesToCustomer,
  reviewValuesToSeller,
  sellerToParty,
  blankSeller,
} from './records';

describe('reading stored records', () => {
  // Seller: smallBusiness only for exactly true; a non-text name means no seller.
  it('reads sellers strictly', () => {
    expect(readSeller('{"name":"A","smallBusiness":"true"}')?.smallBusiness).toBe(false);
    expect(readSeller('{"name":"A","smallBusiness":true,"country":5}')).toMatchObject({
      smallBusiness: true,
      country: '',
    });
    expect(readSeller('{"name":12}')).toBeUndefined();
    expect(readSeller('not json')).toBeUndefined();
    expect(readSeller(null)).toBeUndefined();
    expect(readSeller('{"name":"A"}')?.country).toBe('DE');
  });

  // Customers: unknown type becomes company, records without id are skipped, sorted German.
  it('reads customer lists', () => {
    const list = readCustomers([
      '{"id":"k-1","name":"Zander","type":"Behörde"}',
      '{"name":"Ohne Id"}',
      '{"id":"k-2","name":"Äpfel AG","type":"authority","city":7}',
      'broken',
      42,
    ]);
    expect(list.map((c) => c.name)).toEqual(['Äpfel AG', 'Zander']);
    expect(list[1]?.type).toBe('company');
    expect(list[0]).toMatchObject({ type: 'authority', city: '', country: 'DE' });
  });

  // Articles: absent unit and rate keep their blank values.
  it('reads articles with blank defaults', () => {
    const [article] = readArticles(['{"id":"a-1","name":"Beratung","price":"68,00"}']);
    expect(article).toMatchObject({ unit: 'Stk', vatRate: '19', price: '68,00' });
  });
});

describe('ids', () => {
  // Ids are prefix, base-36 time and six random characters, within the stored id alphabet.
  it('creates ids', () => {
    const id = newRecordId('k', 1_700_000_000_000);
    expect(id).toMatch(/^k-[0-9a-z]+-[0-9a-z]{6}$/);
    expect(id.startsWith(`k-${(1_700_000_000_000).toString(36)}-`)).toBe(true);
    expect(id.length).toBeLessThanOrEqual(64);
  });
});

describe('conversions', () => {
  // Seller with IBAN but no BIC gives a payment without bic; no e-mail, no electronic address.
  it('converts the seller to a party', () => {
    const seller = {
      ...blankSeller(),
      name: ' Muster GmbH ',
      street: 'Hauptstr. 1',
      country: ' de ',
      vatId: 'de 123 456 789',
      iban: 'de89 3704 0044 0532 0130 00',
      phone: '0611 1',
    };
    const known = sellerToParty(seller);
    expect(known.party).toEqual({
      name: 'Muster GmbH',
      address: { countryCode: 'DE', line1: 'Hauptstr. 1' },
      vatId: 'DE123456789',
      contact: { phone: '0611 1' },
    });
    expect(known.payment).toEqual({ iban: 'DE89370400440532013000' });
    const withMail = sellerToParty({ ...seller, email: 'a@b.de', bic: 'cobadeff' });
    expect(withMail.party.electronicAddress).toEqual({ value: 'a@b.de', scheme: 'EM' });
    expect(withMail.payment?.bic).toBe('COBADEFF');
  });

  // Customer values for the review leave out blanks.
  it('converts customers to review values', () => {
    const values = customerToReviewValues({
      ...blankCustomer('k-1'),
      name: 'Stadt X',
      leitwegId: '991-ABC-29',
      type: 'authority',
      country: '',
    });
    expect(values).toEqual({
      'buyer.name': 'Stadt X',
      buyerReference: '991-ABC-29',
      buyerType: 'authority',
    });
  });

  // Review values onto a matched customer keep its number when the review leaves it empty.
  it('builds customers from review values', () => {
    const matched = {
      ...blankCustomer('k-9'),
      name: 'A',
      number: '4711',
      type: 'consumer' as const,
    };
    const customer = reviewValuesToCustomer({ 'buyer.name': ' A GmbH ', buyerType: 'x' }, matched);
    expect(customer).toMatchObject({
      id: 'k-9',
      name: 'A GmbH',
      number: '4711',
      type: 'consumer',
      country: 'DE',
    });
    const fresh = reviewValuesToCustomer({ 'buyer.name': 'B' }, undefined, () => 'k-new');
    expect(fresh).toMatchObject({ id: 'k-new', type: 'company', number: '' });
    const seller = reviewValuesToSeller({ 'seller.name': ' S ', iban: 'X' }, true);
    expect(seller).toMatchObject({ name: 'S', country: 'DE', iban: 'X', smallBusiness: true });
  });
});
