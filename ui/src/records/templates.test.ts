import { describe, expect, it } from 'vitest';
import { parseTemplate, readTemplates, renameTemplate } from './templates';

const stored = (extra: Record<string, unknown>) =>
  JSON.stringify({
    version: 1,
    id: 'v-1',
    name: 'B',
    fingerprint: ['a', 3],
    anchors: {},
    fixed: {},
    ...extra,
  });

describe('templates', () => {
  // Valid texts are read with defaults; other versions and broken texts are skipped.
  it('reads stored templates', () => {
    const list = readTemplates([
      stored({ name: 'Zeta', source: 'excel', uses: 2 }),
      stored({ id: 'v-2', name: 'Äther', source: 'docx' }),
      stored({ id: 'v-3', version: 2 }),
      stored({ id: 'v-4', anchors: [] }),
      '{broken',
      7,
    ]);
    expect(list.map((t) => [t.name, t.source, t.uses])).toEqual([
      ['Äther', 'word', 0],
      ['Zeta', 'excel', 2],
    ]);
    expect(list[0]).toMatchObject({ created: '', updated: '', fingerprint: ['a'], renames: {} });
    expect(parseTemplate(null)).toBeUndefined();
  });

  // Renaming trims the name, keeps the old one when blank, and stamps the update time.
  it('renames templates', () => {
    const template = parseTemplate(JSON.parse(stored({ format: 'xrechnung-cii' })));
    expect(template).toBeDefined();
    const now = new Date('2025-03-01T10:00:00Z');
    expect(renameTemplate(template!, '  Neu  ', now)).toMatchObject({
      name: 'Neu',
      updated: '2025-03-01T10:00:00.000Z',
      format: 'xrechnung-cii',
    });
    expect(renameTemplate(template!, '   ', now).name).toBe('B');
  });
});
