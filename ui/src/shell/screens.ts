/** Screen identifiers in navigation order; each is also the suffix of its `nav.` text. */
export const SCREENS = [
  'start',
  'newInvoice',
  'import',
  'invoices',
  'customers',
  'articles',
  'check',
  'settings',
  'help',
] as const;

export type ScreenId = (typeof SCREENS)[number];
