import { describe, expect, it } from 'vitest';
import {
  catalogue,
  errorText,
  reasonText,
  textLines,
  translate,
  translateOptional,
} from './translate';

const FAMILY_SIZES: Record<string, number> = {
  app: 1,
  nav: 10,
  start: 17,
  newInvoice: 3,
  settings: 1,
  disclaimer: 1,
  templates: 23,
  archive: 18,
  archiveDir: 17,
  check: 45,
  flow: 77,
  review: 128,
  md: 75,
  import: 59,
  help: 23,
  office: 15,
};

describe('catalogue', () => {
  // The catalogue has exactly the families and sizes the screens rely on.
  it('has 513 keys in the expected families', () => {
    const counts: Record<string, number> = {};
    for (const key of Object.keys(catalogue)) {
      const family = key.split('.')[0] as string;
      counts[family] = (counts[family] ?? 0) + 1;
    }
    expect(counts).toEqual(FAMILY_SIZES);
    expect(Object.keys(catalogue)).toHaveLength(513);
  });

  // Every key built at run time from a known set of values exists.
  it('covers every key built at run time', () => {
    const built = [
      ...[
        'start',
        'newInvoice',
        'import',
        'invoices',
        'customers',
        'articles',
        'check',
        'settings',
        'help',
      ].map((screen) => `nav.${screen}`),
      ...['zugferd-en16931', 'xrechnung-cii', 'xrechnung-ubl'].flatMap((format) => [
        `import.format.${format}`,
        `import.format.hint.${format}`,
      ]),
      ...['missing', 'changed', 'chain', 'unreferenced'].map((kind) => `archive.problem.${kind}`),
      ...['word', 'excel', 'pdf'].map((source) => `templates.source.${source}`),
      ...['name', 'number', 'street', 'postCode', 'city', 'unit', 'price', 'vatRate'].map(
        (column) => `import.col.${column}`,
      ),
      ...['customers', 'articles'].flatMap((kind) =>
        ['title', 'text', 'columns', 'pick', 'noName'].map((part) => `import.${kind}.${part}`),
      ),
      ...['ok', 'edited', 'check', 'missing'].map((status) => `review.status.${status}`),
      ...['header', 'body', 'textbox', 'footer'].map((area) => `review.area.${area}`),
      ...['1', '2', '3', '4'].map((step) => `help.start.${step}`),
      ...['1', '3', '4', '5', '6', '7', '8'].flatMap((n) => [`help.q.${n}`, `help.a.${n}`]),
    ];
    expect(built.filter((key) => !(key in catalogue))).toEqual([]);
  });

  // Texts use the typographic conventions: no straight double quotes, no three-dot ellipsis.
  it('keeps typographic quotes and ellipsis', () => {
    for (const text of Object.values(catalogue)) {
      expect(text).not.toMatch(/"|\.\.\./);
    }
  });
});

describe('translate', () => {
  // Placeholders are filled when a value is given and kept otherwise.
  it('fills placeholders', () => {
    expect(translate('archive.verify.ok', { count: 3 })).toBe(
      'Alles in Ordnung: 3 Rechnungen geprüft, keine Datei und kein Eintrag wurde verändert.',
    );
    expect(translate('archive.verify.ok')).toContain('{count}');
    expect(translate('import.table.done', { fresh: 2 })).toBe(
      'Übernommen: 2 neu, {updated} aktualisiert.',
    );
  });

  // Inserted values are not scanned again for placeholders.
  it('does not rescan inserted values', () => {
    expect(translate('templates.saved', { name: '{name}' })).toBe(
      'Die Vorlage „{name}“ wurde gespeichert.',
    );
  });

  // A missing key shows itself; the optional lookup yields nothing.
  it('falls back to the key', () => {
    expect(translate('no.such.key', { a: 1 })).toBe('no.such.key');
    expect(translateOptional('review.unit.XYZ')).toBeUndefined();
    expect(translateOptional('review.unit.HUR')).toBe('Stunde');
  });

  // Texts with line breaks are shown line by line.
  it('splits multi-line texts', () => {
    const body = translate('flow.mail.body', {
      number: '2025-001',
      date: '01.03.2025',
      amount: '119,00 €',
      seller: 'Muster GmbH',
    });
    expect(textLines(body)).toEqual([
      'Guten Tag,',
      '',
      'anbei erhalten Sie unsere Rechnung 2025-001 vom 01.03.2025 über 119,00 €.',
      '',
      'Mit freundlichen Grüßen',
      'Muster GmbH',
    ]);
    expect(textLines(translate('review.help.supplierNumber'))).toHaveLength(11);
    expect(textLines(translate('help.a.1'))).toHaveLength(3);
  });
});

describe('errorText', () => {
  // Known codes show their own text, unknown ones the screen's fallback with the code.
  it('maps codes to texts with fallbacks', () => {
    expect(errorText('archive-root')).toBe(catalogue['flow.error.archive-root']);
    expect(errorText('template-limit')).toBe(
      'Die Rechnung konnte nicht erzeugt werden (template-limit).',
    );
    expect(errorText('customer-invalid', 'md.saveError')).toBe(
      'Speichern hat nicht geklappt (customer-invalid).',
    );
    expect(errorText('customer-name', 'md.saveError')).toBe('Bitte geben Sie einen Namen an.');
  });

  // Reasons inside a sentence: the catalogue text of a known code, never the bare code where a
  // text exists (outside the program, or at a master-data limit).
  it('turns rejections into reasons', () => {
    expect(reasonText('not-available')).toBe(catalogue['flow.error.not-available']);
    expect(reasonText(new Error('customer-limit'))).toBe(catalogue['flow.error.customer-limit']);
    expect(reasonText('xyz')).toBe('xyz');
  });
});
