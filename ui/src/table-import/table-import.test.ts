import { describe, expect, it } from 'vitest';
import { blankArticle, blankCustomer } from '../records/records';
import {
  decodeTableBytes,
  detectSeparator,
  matchKey,
  normalisePrice,
  normaliseRate,
  parseCsv,
  parseTable,
  recognizeColumns,
} from './table-import';

const ids = (): (() => string) => {
  let n = 0;
  return () => `x-${++n}`;
};

describe('CSV reading', () => {
  // The separator is the most frequent of ";", tab and "," in the first line.
  it('detects the separator', () => {
    expect(detectSeparator('Firma;PLZ;Ort\nA;1;B')).toBe(';');
    expect(detectSeparator('Name,PLZ,Ort\n')).toBe(',');
    expect(detectSeparator('Name\tPLZ\n')).toBe('\t');
    expect(detectSeparator('Name')).toBe(';');
    expect(detectSeparator('a;b,c')).toBe(';');
  });

  // Quoted fields may hold separators, doubled quotes and line breaks; blank rows vanish.
  it('parses quoted fields and line ends', () => {
    const rows = parseCsv('\uFEFFName,Ort\r\n"A; ""B""",X\r\n , \n\n"C\nD",Y\rE,Z');
    expect(rows).toEqual([
      ['Name', 'Ort'],
      ['A; "B"', 'X'],
      ['C\nD', 'Y'],
      ['E', 'Z'],
    ]);
  });

  // Strict UTF-8 is tried first; Windows-1252 bytes with umlauts fall back.
  it('decodes UTF-8 and Windows-1252', () => {
    const utf8 = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('Müller;Straße')]);
    expect(decodeTableBytes(utf8)).toBe('Müller;Straße');
    const cp1252 = new Uint8Array([0x4d, 0xfc, 0x6c, 0x6c, 0x65, 0x72, 0x3b, 0x80]);
    expect(decodeTableBytes(cp1252)).toBe('Müller;€');
  });
});

describe('column recognition', () => {
  // Header words are reduced and looked up; the first matching column wins.
  it('maps German and English headers', () => {
    expect(matchKey('Straße + Hausnr.')).toBe('strassehausnr');
    expect(matchKey('USt-IdNr.')).toBe('ustidnr');
    const columns = recognizeColumns('customer', [
      'Firma',
      'PLZ',
      'Ort',
      'E-Mail',
      'Kunden-Nr.',
      'Name',
      'Straße',
      'USt-IdNr.',
      'Leitweg-ID',
      'Käuferreferenz',
    ]);
    expect(Object.fromEntries(columns)).toEqual({
      name: 0,
      postCode: 1,
      city: 2,
      email: 3,
      number: 4,
      street: 6,
      vatId: 7,
      leitwegId: 8,
    });
    expect(
      Object.fromEntries(recognizeColumns('article', ['SKU', 'Produkt', 'VK', 'MwSt.', 'ME'])),
    ).toEqual({
      number: 0,
      name: 1,
      price: 2,
      vatRate: 3,
      unit: 4,
    });
  });
});

describe('number normalisation', () => {
  // Prices keep 2 to 4 decimals with a comma; points as thousands are removed.
  it.each([
    ['12,5', '12,50'],
    ['1.234', '1234,00'],
    ['1.234,5', '1234,50'],
    ['1,234.50', '1234,50'],
    ['12.5', '12,50'],
    ['9,9999', '9,9999'],
    ['€ 30 EUR', '30,00'],
    ['abc', undefined],
    ['-5', undefined],
    ['1,2,3', undefined],
  ])('price %s → %s', (cell, expected) => {
    expect(normalisePrice(cell)).toBe(expected);
  });

  // Rates lose "%" and must lie between 0 and 100.
  it.each([
    ['7 %', '7'],
    ['19', '19'],
    ['5,5', '5,5'],
    ['19,00', '19'],
    ['0', '0'],
    ['120', undefined],
    ['x', undefined],
  ])('rate %s → %s', (cell, expected) => {
    expect(normaliseRate(cell)).toBe(expected);
  });
});

describe('customer table', () => {
  const stored = [
    { ...blankCustomer('k-1'), name: 'MUELLER GMBH', city: 'Alt' },
    { ...blankCustomer('k-2'), name: 'Alter Name', number: '100' },
  ];

  // Matching by number first, else by reduced name; types and duplicates as documented.
  it('builds items and problems', () => {
    const csv = [
      'Firma;Kundennummer;Kundenart;PLZ;Ort;Land;USt-IdNr.',
      'Müller GmbH;;;60311;Frankfurt;de ;de 123',
      'Neuer Name;100;Unternehmen;;;;',
      'Stadt Y;;Behörde;;;;',
      'Verein Z;;Verein;;;;',
      ';5;;;;;',
      'Doppelt;;;;;;',
      'Doppelt;;privat;;;;',
    ].join('\n');
    const result = parseTable('customer', csv, stored, ids());
    expect(result.fatal).toBeUndefined();
    expect(result.items.map((item) => [item.line, item.action, item.record.id])).toEqual([
      [2, 'update', 'k-1'],
      [3, 'update', 'k-2'],
      [4, 'new', 'x-1'],
      [7, 'new', 'x-2'],
    ]);
    expect(result.items[0]?.record).toMatchObject({
      name: 'Müller GmbH',
      city: 'Frankfurt',
      country: 'DE',
      vatId: 'DE123',
      type: 'company',
    });
    expect(result.items[1]?.record.name).toBe('Neuer Name');
    expect(result.items[2]?.record).toMatchObject({ type: 'authority' });
    expect(result.problems).toEqual([
      { line: 4, text: 'Stadt Y: Leitweg-ID fehlt (bei Behörden Pflicht) – trotzdem übernommen.' },
      {
        line: 5,
        text: 'Verein Z: unbekannte Kundenart „Verein“ (erlaubt: Unternehmen, Privat, Behörde) – übersprungen.',
      },
      { line: 6, text: 'Name fehlt – Zeile übersprungen.' },
      { line: 8, text: 'Doppelt: kommt in der Datei doppelt vor – übersprungen.' },
    ]);
  });

  // Fatal outcomes: no rows, or no name column.
  it('reports empty files and missing name columns', () => {
    expect(parseTable('customer', '\n ; \n', []).fatal).toBe('empty');
    expect(parseTable('customer', 'PLZ;Ort\n1;2', []).fatal).toBe('noName');
    expect(parseTable('article', 'Firma;Preis\nA;1', []).fatal).toBe('noName');
  });
});

describe('article table', () => {
  // Prices and rates are normalised or the row is skipped with its problem text.
  it('normalises prices and rates', () => {
    const stored = [{ ...blankArticle('a-1'), name: 'Beratung', number: 'B1', price: '1,00' }];
    const csv =
      'Artikelnummer,Bezeichnung,Preis,MwSt\nB1,Beratung neu,"1.234,5",7 %\n,Abc,abc,19\n,Satz,1,120\n,Frei,12,5\n';
    const result = parseTable('article', csv, stored, ids());
    expect(result.items).toHaveLength(2);
    expect(result.items[0]).toMatchObject({
      action: 'update',
      record: { id: 'a-1', name: 'Beratung neu', price: '1234,50', vatRate: '7', unit: 'Stk' },
    });
    expect(result.items[1]?.record).toMatchObject({ id: 'x-1', price: '12,00', vatRate: '5' });
    expect(result.problems.map((p) => p.text)).toEqual([
      'Abc: Preis „abc“ ist keine Zahl – übersprungen.',
      'Satz: Steuersatz „120“ ist ungültig – übersprungen.',
    ]);
  });
});
