import { describe, expect, it } from 'vitest';
import { rulePackSummary } from './help-screen';
import { entryMatches, problemLines } from './archive-list';
import { translate } from '../texts/translate';

describe('help information', () => {
  // The rule pack line lists version and formats; unreadable manifests show a dash.
  it('summarises the rule pack', () => {
    const manifest = JSON.stringify({
      version: '2026.12.1',
      formats: [
        { id: 'xrechnung', version: '3.0.2' },
        { id: 'zugferd', version: '2.3.3' },
      ],
    });
    expect(rulePackSummary(manifest)).toBe('2026.12.1 (XRechnung 3.0.2, ZUGFeRD 2.3.3)');
    expect(rulePackSummary('{"formats":[]}')).toBe('– ()');
    expect(rulePackSummary('nope')).toBe('–');
    expect(rulePackSummary(undefined)).toBe('–');
  });

  // The first steps promise only what the screens offer: mail from the result screen, and in
  // the archive list the button that shows the file.
  it('describes the archive list by its own button', () => {
    const step = translate('help.start.4');
    expect(step).toContain(`„${translate('flow.reveal')}“`);
    expect(step).toContain(translate('nav.invoices'));
    expect(step).not.toMatch(/Von dort/);
  });
});

describe('archive list', () => {
  const entry = {
    number: 'RE-2025-001',
    issueDate: '2025-03-01',
    buyer: 'Müller GmbH',
    total: '1190.00',
    currency: 'EUR',
    format: 'zugferd-en16931',
    status: 'final',
    files: [],
    createdAt: 0,
  };

  // Search covers number, buyer, German date and the total with a decimal comma.
  it('matches entries', () => {
    expect(entryMatches(entry, ' müller ')).toBe(true);
    expect(entryMatches(entry, '01.03.2025')).toBe(true);
    expect(entryMatches(entry, '1190,00')).toBe(true);
    expect(entryMatches(entry, '1.190,00')).toBe(false);
    expect(entryMatches(entry, '')).toBe(true);
  });

  // Problems read as number and text, with the file in parentheses when named.
  it('lists verification problems', () => {
    expect(
      problemLines({
        checked: 2,
        ok: false,
        problems: [
          { number: 'A', kind: 'chain', file: null },
          { number: 'B', kind: 'changed', file: '/x/2025/B.pdf' },
          { number: '', kind: 'unreferenced', file: '/x/2025/C.xml' },
        ],
      }),
    ).toEqual([
      'A: Eintrag wurde verändert oder ein früherer Eintrag entfernt',
      'B: Datei wurde nachträglich verändert (/x/2025/B.pdf)',
      'Datei gehört zu keinem Eintrag – ein Eintrag wurde entfernt (/x/2025/C.xml)',
    ]);
  });
});
