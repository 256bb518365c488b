// Reading customer and article lists from CSV files: decoding, splitting, recognising the
// columns by their header words and turning rows into records with a preview of actions.
import {
  blankArticle,
  blankCustomer,
  newRecordId,
  type ArticleRecord,
  type CustomerRecord,
  type CustomerType,
} from '../records/records';

export type TableKind = 'customer' | 'article';

// Windows-1252 characters of the bytes 0x80 to 0x9F (the undefined ones map to themselves).
const CP1252_HIGH = [
  0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039,
  0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
  0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
];

/** Decodes Windows-1252 bytes; written out because some runtimes decode that label as Latin-1. */
export function decodeWindows1252(bytes: Uint8Array): string {
  let out = '';
  for (const byte of bytes) {
    out += String.fromCharCode(
      byte >= 0x80 && byte < 0xa0 ? (CP1252_HIGH[byte - 0x80] as number) : byte,
    );
  }
  return out;
}

/** Decodes file bytes: strict UTF-8 without a leading byte order mark, else Windows-1252. */
export function decodeTableBytes(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: false }).decode(bytes);
  } catch {
    return decodeWindows1252(bytes);
  }
}

const SEPARATORS = [';', '\t', ','] as const;

function firstLine(text: string): string {
  const end = text.search(/[\r\n]/);
  return end < 0 ? text : text.slice(0, end);
}

/** The separator that occurs most often in the first line (ties: ";", tab, ","). */
export function detectSeparator(text: string): string {
  const line = firstLine(text);
  let best: string = ';';
  let bestCount = -1;
  for (const separator of SEPARATORS) {
    const count = line.split(separator).length - 1;
    if (count > bestCount) {
      best = separator;
      bestCount = count;
    }
  }
  return best;
}

/** Splits CSV text into rows of cells; rows whose cells are all blank are dropped. */
export function parseCsv(input: string): string[][] {
  const text = input.startsWith('\uFEFF') ? input.slice(1) : input;
  const separator = detectSeparator(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  let i = 0;
  const endRow = (): void => {
    row.push(cell);
    if (row.some((value) => value.trim() !== '')) rows.push(row);
    row = [];
    cell = '';
  };
  while (i < text.length) {
    const char = text[i] as string;
    if (quoted) {
      if (char === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i += 2;
          continue;
        }
        quoted = false;
        i += 1;
        continue;
      }
      cell += char;
      i += 1;
      continue;
    }
    if (char === '"') {
      quoted = true;
      i += 1;
    } else if (char === separator) {
      row.push(cell);
      cell = '';
      i += 1;
    } else if (char === '\r' || char === '\n') {
      endRow();
      i += char === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else {
      cell += char;
      i += 1;
    }
  }
  if (cell !== '' || row.length > 0) endRow();
  return rows;
}

/** Reduces a header or value for matching: lower case, umlauts spelled out, only a–z and 0–9. */
export function matchKey(text: string): string {
  return text
    .toLowerCase()
    .replace(/ä/g, 'ae')
    .replace(/ö/g, 'oe')
    .replace(/ü/g, 'ue')
    .replace(/ß/g, 'ss')
    .replace(/[^a-z0-9]/g, '');
}

export const CUSTOMER_COLUMNS: Readonly<Record<string, readonly string[]>> = {
  name: ['name', 'firma', 'firmenname', 'kunde', 'kundenname', 'unternehmen'],
  number: ['kundennummer', 'kundennr', 'kdnr', 'nummer', 'nr'],
  supplierNumber: ['lieferantennummer', 'lieferantennr', 'kreditorennummer'],
  type: ['typ', 'kundenart', 'art', 'kundentyp'],
  line2: ['zusatz', 'adresszusatz', 'abteilung', 'zeile2'],
  street: ['strasse', 'strassehausnummer', 'anschrift', 'adresse'],
  postCode: ['plz', 'postleitzahl'],
  city: ['ort', 'stadt'],
  country: ['land', 'laendercode', 'landeskuerzel'],
  vatId: ['ustidnr', 'ustid', 'umsatzsteuerid', 'umsatzsteueridentifikationsnummer', 'vatid'],
  leitwegId: ['leitwegid', 'leitweg', 'kaeuferreferenz'],
  email: ['email', 'emailadresse', 'mail'],
  contact: ['ansprechpartner', 'kontakt', 'kontaktperson'],
};

export const ARTICLE_COLUMNS: Readonly<Record<string, readonly string[]>> = {
  name: ['name', 'bezeichnung', 'artikel', 'artikelname', 'produkt', 'leistung'],
  number: ['artikelnummer', 'artikelnr', 'nummer', 'nr', 'sku'],
  description: ['beschreibung', 'text', 'langtext'],
  unit: ['einheit', 'me', 'mengeneinheit'],
  price: ['preis', 'nettopreis', 'einzelpreis', 'vk', 'verkaufspreis', 'preisnetto'],
  vatRate: ['steuersatz', 'ust', 'mwst', 'mwstsatz', 'ustsatz', 'umsatzsteuer'],
};

/** Field → column index: each field takes the first column whose reduced header is its word. */
export function recognizeColumns(kind: TableKind, header: readonly string[]): Map<string, number> {
  const dictionary = kind === 'customer' ? CUSTOMER_COLUMNS : ARTICLE_COLUMNS;
  const reduced = header.map(matchKey);
  const columns = new Map<string, number>();
  for (const [field, words] of Object.entries(dictionary)) {
    const index = reduced.findIndex((key) => words.includes(key));
    if (index >= 0) columns.set(field, index);
  }
  return columns;
}

const TYPE_WORDS: Readonly<Record<string, CustomerType>> = {
  unternehmen: 'company',
  firma: 'company',
  company: 'company',
  gewerblich: 'company',
  b2b: 'company',
  privat: 'consumer',
  privatperson: 'consumer',
  verbraucher: 'consumer',
  consumer: 'consumer',
  b2c: 'consumer',
  behoerde: 'authority',
  oeffentlich: 'authority',
  oeffentlicheverwaltung: 'authority',
  authority: 'authority',
};

/** Normalises a number cell to plain digits with an optional "." decimal part; nothing if not a number. */
function normaliseNumber(cell: string): string | undefined {
  let text = cell;
  const comma = text.lastIndexOf(',');
  const point = text.lastIndexOf('.');
  if (comma >= 0 && point >= 0) {
    if (comma > point) text = text.replace(/\./g, '').replace(',', '.');
    else text = text.replace(/,/g, '');
  } else if (comma >= 0) {
    text = text.replace(/\./g, '').replace(',', '.');
  } else if (point >= 0 && /^-?\d{1,3}(\.\d{3})+$/.test(text)) {
    text = text.replace(/\./g, '');
  }
  return /^\d+(\.\d+)?$/.test(text) ? text : undefined;
}

/** German price text with 2 to 4 decimals (as many as given, at least 2); nothing if invalid. */
export function normalisePrice(cell: string): string | undefined {
  const plain = normaliseNumber(cell.replace(/€/g, '').replace(/\s/g, '').replace(/eur/gi, ''));
  if (plain === undefined) return undefined;
  const [whole = '0', fraction = ''] = plain.split('.');
  if (fraction.length > 4) return undefined;
  return `${whole},${fraction.padEnd(2, '0')}`;
}

/** German rate text (7, 19, 5,5) between 0 and 100; nothing if invalid. */
export function normaliseRate(cell: string): string | undefined {
  const plain = normaliseNumber(cell.replace(/%/g, '').replace(/\s/g, ''));
  if (plain === undefined) return undefined;
  const value = Number(plain);
  if (!(value >= 0 && value <= 100)) return undefined;
  let [whole = '0', fraction = ''] = plain.split('.');
  whole = whole.replace(/^0+(?=\d)/, '');
  fraction = fraction.replace(/0+$/, '');
  return fraction ? `${whole},${fraction}` : whole;
}

export type TableRecord = CustomerRecord | ArticleRecord;

export interface TableItem<R extends TableRecord = TableRecord> {
  record: R;
  action: 'new' | 'update';
  line: number;
}

export interface TableProblem {
  line: number;
  text: string;
}

export interface TableParse<R extends TableRecord = TableRecord> {
  items: TableItem<R>[];
  problems: TableProblem[];
  recognized: string[];
  fatal?: 'empty' | 'noName';
}

/** Builds the import preview of a CSV text against the stored records of the kind. */
export function parseTable(
  kind: 'customer',
  text: string,
  stored: readonly CustomerRecord[],
  newId?: () => string,
): TableParse<CustomerRecord>;
export function parseTable(
  kind: 'article',
  text: string,
  stored: readonly ArticleRecord[],
  newId?: () => string,
): TableParse<ArticleRecord>;
export function parseTable(
  kind: TableKind,
  text: string,
  stored: readonly TableRecord[],
  newId: () => string = () => newRecordId(kind === 'customer' ? 'k' : 'a'),
): TableParse {
  const rows = parseCsv(text);
  const [header, ...body] = rows;
  if (!header) return { items: [], problems: [], recognized: [], fatal: 'empty' };
  const columns = recognizeColumns(kind, header);
  const recognized = [...columns.keys()];
  if (!columns.has('name')) return { items: [], problems: [], recognized, fatal: 'noName' };

  const items: TableItem[] = [];
  const problems: TableProblem[] = [];
  const seen = new Set<string>();
  body.forEach((row, index) => {
    const line = index + 2;
    const values: Record<string, string> = {};
    for (const [field, column] of columns) {
      const value = (row[column] ?? '').trim();
      if (value !== '') values[field] = value;
    }
    const name = values.name;
    if (!name) {
      problems.push({
        line,
        text:
          kind === 'customer'
            ? 'Name fehlt – Zeile übersprungen.'
            : 'Bezeichnung fehlt – Zeile übersprungen.',
      });
      return;
    }
    if (kind === 'customer') {
      if (columns.has('type')) {
        const cell = values.type ?? '';
        const type = cell === '' ? 'company' : TYPE_WORDS[matchKey(cell)];
        if (!type) {
          problems.push({
            line,
            text: `${name}: unbekannte Kundenart „${cell}“ (erlaubt: Unternehmen, Privat, Behörde) – übersprungen.`,
          });
          return;
        }
        values.type = type;
      }
      if (values.country !== undefined) values.country = values.country.toUpperCase().slice(0, 2);
      if (values.vatId !== undefined) values.vatId = values.vatId.replace(/\s/g, '').toUpperCase();
    } else {
      if (values.price !== undefined) {
        const price = normalisePrice(values.price);
        if (price === undefined) {
          problems.push({
            line,
            text: `${name}: Preis „${values.price}“ ist keine Zahl – übersprungen.`,
          });
          return;
        }
        values.price = price;
      }
      if (values.vatRate !== undefined) {
        const rate = normaliseRate(values.vatRate);
        if (rate === undefined) {
          problems.push({
            line,
            text: `${name}: Steuersatz „${values.vatRate}“ ist ungültig – übersprungen.`,
          });
          return;
        }
        values.vatRate = rate;
      }
    }
    const number = (values.number ?? '').trim();
    const pairKey = `${matchKey(name)}\u0000${number}`;
    if (seen.has(pairKey)) {
      problems.push({ line, text: `${name}: kommt in der Datei doppelt vor – übersprungen.` });
      return;
    }
    seen.add(pairKey);
    const match =
      number !== ''
        ? stored.find((record) => record.number.trim() === number)
        : stored.find((record) => matchKey(record.name) === matchKey(name));
    const base: TableRecord = match
      ? { ...match }
      : kind === 'customer'
        ? blankCustomer(newId())
        : blankArticle(newId());
    const record = { ...base, ...values, id: base.id } as TableRecord;
    if (kind === 'customer') {
      const customer = record as CustomerRecord;
      if (customer.type === 'authority' && customer.leitwegId.trim() === '') {
        problems.push({
          line,
          text: `${name}: Leitweg-ID fehlt (bei Behörden Pflicht) – trotzdem übernommen.`,
        });
      }
    }
    items.push({ record, action: match ? 'update' : 'new', line });
  });
  return { items, problems, recognized };
}

/** True when the file name marks a CSV or text table. */
export function isTableFileName(name: string): boolean {
  return /\.(csv|txt)$/i.test(name);
}
