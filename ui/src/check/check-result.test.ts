import { describe, expect, it } from 'vitest';

import { readInvoiceView } from './check-result';

describe('readInvoiceView', () => {
  // A view of many pages shows only the first as images and says so; a short one says nothing.
  it('passes the note on pages not shown as images', () => {
    const base = { pdf: 'JVBERi0=', pdfName: 'r-Darstellung.pdf', pages: ['a', 'b'], totals: [] };
    const note = 'Angezeigt werden die ersten 20 von 40 Seiten.';
    expect(readInvoiceView({ ...base, pagesNote: note }).pagesNote).toBe(note);
    expect(readInvoiceView(base).pagesNote).toBeUndefined();
    expect(readInvoiceView({ ...base, pagesNote: '' }).pagesNote).toBeUndefined();
    expect(readInvoiceView({ ...base, pagesNote: 7 }).pagesNote).toBeUndefined();
  });
});
