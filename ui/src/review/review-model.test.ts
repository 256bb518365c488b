import { describe, expect, it } from 'vitest';
import type { Recognition, RecognizedField } from '../bridge/core-commands';
import {
  blankArticle,
  blankCustomer,
  blankSeller,
  type CustomerRecord,
  type SellerRecord,
} from '../records/records';
import type { TemplateRecord } from '../records/templates';
import {
  blankAdjustment,
  blankLine,
  changeAdjustment,
  findKnownCustomer,
  importPayload,
  insertArticle,
  matchCustomerKey,
  missingFields,
  newTemplateId,
  openReview,
  REVIEW_FIELDS,
  reviewField,
  reviewStatus,
  lineTableFindings,
  visibleRecognitionFindings,
  type ReviewMode,
  type StatusContext,
} from './review-model';

const recognized = (value: string, confidence = 0.95, rule = 'label'): RecognizedField => ({
  value,
  confidence,
  sources: [],
  rule,
});

function recognition(
  fields: Record<string, RecognizedField> = {},
  extra: Partial<Recognition> = {},
): Recognition {
  return {
    invoice: { lines: [] },
    buyerType: 'company',
    sellerIsSmallBusiness: false,
    taxCase: 'standard',
    fields,
    stated: {},
    findings: [],
    ...extra,
  };
}

const customer = (values: Partial<CustomerRecord>): CustomerRecord => ({
  ...blankCustomer('k-1'),
  ...values,
});
const seller = (values: Partial<SellerRecord> = {}): SellerRecord => ({
  ...blankSeller(),
  name: 'Muster Elektro GmbH',
  street: 'Hauptstraße 5',
  postCode: '04109',
  city: 'Leipzig',
  vatId: 'DE123456788',
  ...values,
});

const template = (values: Partial<TemplateRecord> = {}): TemplateRecord => ({
  version: 1,
  id: 'v-1',
  name: 'Elektro-Vorlage',
  source: 'word',
  created: '',
  updated: '',
  uses: 0,
  fingerprint: [],
  anchors: {},
  fixed: {},
  renames: {},
  ...values,
});

// Values that make every conditional rule quiet, so one case can switch a single rule on.
const COMPLETE: Record<string, string> = {
  issueDate: '2025-01-15',
  deliveryDate: '2025-01-10',
  dueDate: '2025-02-14',
  currency: 'EUR',
  supplierNumber: 'L-77',
  'seller.name': 'Muster Elektro GmbH',
  'seller.street': 'Hauptstraße 5',
  'seller.postCode': '04109',
  'seller.city': 'Leipzig',
  'seller.country': 'DE',
  'seller.vatId': 'DE123456788',
  'buyer.name': 'Bäckerei Korn GmbH',
  'buyer.street': 'Mühlweg 3',
  'buyer.postCode': '04103',
  'buyer.city': 'Leipzig',
  'buyer.country': 'DE',
  buyerType: 'company',
};

function context(
  values: Record<string, string>,
  options: Partial<Omit<StatusContext, 'values'>> & { mode?: ReviewMode } = {},
): StatusContext {
  const fields: Record<string, RecognizedField> = {};
  for (const [key, value] of Object.entries(values)) fields[key] = recognized(value, 1);
  return {
    values,
    edited: new Set(),
    fromMasterData: new Set(),
    fields,
    mode: 'invoice',
    format: 'zugferd-en16931',
    seller: seller(),
    ...options,
  };
}

const statusOf = (key: string, ctx: StatusContext) => reviewStatus(reviewField(key)!, ctx);

describe('field statuses of empty fields', () => {
  // Each case: the values changed against a complete invoice, the options, the field and the
  // status the field must show.
  const cases: [string, Record<string, string>, Partial<StatusContext>, string, string][] = [
    ['required issue date', { issueDate: '' }, {}, 'issueDate', 'missing'],
    ['required currency, blank', { currency: '  ' }, {}, 'currency', 'missing'],
    ['required seller name', { 'seller.name': '' }, {}, 'seller.name', 'missing'],
    ['required buyer city', { 'buyer.city': '' }, {}, 'buyer.city', 'missing'],
    [
      'required even in learn mode',
      { 'buyer.name': '' },
      { mode: 'learn' },
      'buyer.name',
      'missing',
    ],
    ['optional order reference', {}, {}, 'orderReference', 'empty'],
    ['optional number', { number: '' }, {}, 'number', 'empty'],
    ['delivery date without period', { deliveryDate: '' }, {}, 'deliveryDate', 'missing'],
    [
      'delivery date with period',
      { deliveryDate: '', deliveryPeriod: '2025-01-01/2025-01-31' },
      {},
      'deliveryDate',
      'empty',
    ],
    ['delivery period never required', { deliveryDate: '' }, {}, 'deliveryPeriod', 'empty'],
    ['VAT id without tax number', { 'seller.vatId': '' }, {}, 'seller.vatId', 'missing'],
    [
      'VAT id with tax number',
      { 'seller.vatId': '', 'seller.taxNumber': '231/123/45678' },
      {},
      'seller.vatId',
      'empty',
    ],
    ['tax number with VAT id', {}, {}, 'seller.taxNumber', 'empty'],
    [
      'supplier number, no VAT id, no register number',
      { supplierNumber: '', 'seller.vatId': '', 'seller.taxNumber': '1' },
      {},
      'supplierNumber',
      'missing',
    ],
    [
      'supplier number, no VAT id, no seller stored',
      { supplierNumber: '', 'seller.vatId': '', 'seller.taxNumber': '1' },
      { seller: undefined },
      'supplierNumber',
      'missing',
    ],
    [
      'supplier number, register number stored',
      { supplierNumber: '', 'seller.vatId': '', 'seller.taxNumber': '1' },
      { seller: seller({ registerId: 'HRB 12345' }) },
      'supplierNumber',
      'empty',
    ],
    [
      'supplier number, blank register number stored',
      { supplierNumber: '', 'seller.vatId': '', 'seller.taxNumber': '1' },
      { seller: seller({ registerId: '   ' }) },
      'supplierNumber',
      'missing',
    ],
    ['supplier number with VAT id', { supplierNumber: '' }, {}, 'supplierNumber', 'empty'],
    [
      'supplier number in learn mode',
      { supplierNumber: '', 'seller.vatId': '', 'seller.taxNumber': '1' },
      { mode: 'learn' },
      'supplierNumber',
      'empty',
    ],
    ['buyer reference, company', {}, {}, 'buyerReference', 'empty'],
    ['buyer reference, authority', { buyerType: 'authority' }, {}, 'buyerReference', 'missing'],
    [
      'buyer reference, authority in learn mode',
      { buyerType: 'authority' },
      { mode: 'learn' },
      'buyerReference',
      'missing',
    ],
    ['due date without terms', { dueDate: '' }, {}, 'dueDate', 'missing'],
    ['terms without due date', { dueDate: '' }, {}, 'paymentTerms', 'missing'],
    ['due date with terms', { dueDate: '', paymentTerms: '14 Tage netto' }, {}, 'dueDate', 'empty'],
    ['terms with due date', {}, {}, 'paymentTerms', 'empty'],
    ['due date in learn mode', { dueDate: '' }, { mode: 'learn' }, 'dueDate', 'empty'],
    ['terms in learn mode', { dueDate: '' }, { mode: 'learn' }, 'paymentTerms', 'empty'],
    ['seller contact, ZUGFeRD, company', {}, {}, 'seller.contact', 'empty'],
    ['buyer e-mail, ZUGFeRD, company', {}, {}, 'buyer.email', 'empty'],
    ...(['seller.contact', 'seller.phone', 'seller.email', 'buyer.email'].flatMap((key) => [
      [`${key}, XRechnung CII`, {}, { format: 'xrechnung-cii' }, key, 'missing'],
      [`${key}, XRechnung UBL`, {}, { format: 'xrechnung-ubl' }, key, 'missing'],
      [`${key}, authority buyer`, { buyerType: 'authority' }, {}, key, 'missing'],
      [
        `${key}, XRechnung in learn mode`,
        {},
        { mode: 'learn', format: 'xrechnung-cii' },
        key,
        'empty',
      ],
    ]) as [string, Record<string, string>, Partial<StatusContext>, string, string][]),
    ['terms, XRechnung with due date', {}, { format: 'xrechnung-cii' }, 'paymentTerms', 'empty'],
    [
      'terms, XRechnung without due date',
      { dueDate: '' },
      { format: 'xrechnung-cii' },
      'paymentTerms',
      'missing',
    ],
    ['buyer line 2 for authority', { buyerType: 'authority' }, {}, 'buyer.line2', 'empty'],
  ];

  it.each(cases)('%s', (_name, change, options, key, expected) => {
    const values = { ...COMPLETE, ...change };
    expect(statusOf(key, context(values, options))).toBe(expected);
  });

  // An edited or master-data field that is emptied again is judged as empty first.
  it('judges emptiness before edits and master data', () => {
    const values = { ...COMPLETE, issueDate: '', orderReference: ' ' };
    const ctx = context(values, {
      edited: new Set(['issueDate', 'orderReference']),
      fromMasterData: new Set(['issueDate']),
    });
    expect(statusOf('issueDate', ctx)).toBe('missing');
    expect(statusOf('orderReference', ctx)).toBe('empty');
  });

  // The complete invoice has nothing missing; learn mode reports only the seller section.
  it('lists missing fields in table order', () => {
    expect(missingFields(context(COMPLETE))).toEqual([]);
    const values = { ...COMPLETE, issueDate: '', 'seller.city': '', 'buyer.name': '' };
    expect(missingFields(context(values)).map((field) => field.key)).toEqual([
      'issueDate',
      'seller.city',
      'buyer.name',
    ]);
    expect(
      missingFields(context(values, { mode: 'learn' }), 'seller').map((field) => field.key),
    ).toEqual(['seller.city']);
  });
});

describe('field statuses of filled fields', () => {
  const base = (overrides: Partial<StatusContext>, value: Record<string, string>) => ({
    ...context({ ...COMPLETE, ...value }),
    ...overrides,
  });

  // Each case: the field, its stored value, the recognised field (or none) and the sets.
  const cases: [
    string,
    string,
    string,
    RecognizedField | undefined,
    { edited?: boolean; master?: boolean },
    string,
  ][] = [
    ['edited text', 'orderReference', 'B-1', recognized('B-2', 1), { edited: true }, 'edited'],
    [
      'edited beats master data',
      'buyer.name',
      'Korn',
      undefined,
      { edited: true, master: true },
      'edited',
    ],
    [
      'edited beats a malformed date',
      'issueDate',
      '1.3.25x',
      undefined,
      { edited: true },
      'edited',
    ],
    ['master data', 'buyer.street', 'Mühlweg 3', undefined, { master: true }, 'ok'],
    [
      'master data beats low confidence',
      'buyer.street',
      'Mühlweg 3',
      recognized('x', 0.2),
      { master: true },
      'ok',
    ],
    ['sure ISO date', 'issueDate', '2025-01-15', recognized('2025-01-15', 0.95), {}, 'ok'],
    ['sure German date', 'issueDate', '15.01.2025', recognized('15.01.2025', 1), {}, 'check'],
    [
      'sure date with time',
      'dueDate',
      '2025-02-14T00:00',
      recognized('2025-02-14T00:00', 1),
      {},
      'check',
    ],
    [
      'sure period',
      'deliveryPeriod',
      '2025-01-01/2025-01-31',
      recognized('2025-01-01/2025-01-31', 1),
      {},
      'ok',
    ],
    [
      'period without end',
      'deliveryPeriod',
      '2025-01-01/',
      recognized('2025-01-01/', 1),
      {},
      'check',
    ],
    [
      'period with blank start',
      'deliveryPeriod',
      ' /2025-01-31',
      recognized(' /2025-01-31', 1),
      {},
      'check',
    ],
    ['period of three parts', 'deliveryPeriod', 'a/b/c', recognized('a/b/c', 1), {}, 'check'],
    [
      'period as one date',
      'deliveryPeriod',
      '2025-01-01',
      recognized('2025-01-01', 1),
      {},
      'check',
    ],
    ['confidence 0.9', 'number', 'RE-1', recognized('RE-1', 0.9), {}, 'ok'],
    ['confidence 0.89', 'number', 'RE-1', recognized('RE-1', 0.89), {}, 'check'],
    [
      'default value without support',
      'currency',
      'EUR',
      recognized('EUR', 0.5, 'default'),
      {},
      'check',
    ],
    ['no recognised field', 'orderReference', 'B-1', undefined, {}, 'check'],
    [
      'recognised field with an empty value',
      'orderReference',
      'B-1',
      recognized('', 1),
      {},
      'check',
    ],
  ];

  it.each(cases)('%s', (_name, key, value, field, sets, expected) => {
    const fields: Record<string, RecognizedField> = {};
    if (field) fields[key] = field;
    const ctx = base(
      {
        fields,
        edited: new Set(sets.edited ? [key] : []),
        fromMasterData: new Set(sets.master ? [key] : []),
      },
      { [key]: value },
    );
    expect(statusOf(key, ctx)).toBe(expected);
  });
});

describe('opening a review', () => {
  const open = (
    fields: Record<string, RecognizedField>,
    options: Partial<Parameters<typeof openReview>[0]> = {},
    extra: Partial<Recognition> = {},
  ) =>
    openReview({
      recognition: recognition(fields, extra),
      template: undefined,
      mode: 'invoice',
      seller: undefined,
      customers: [],
      fileName: 'Rechnung 2025-001.docx',
      defaultTemplateName: 'Rechnungsvorlage',
      ...options,
    });

  // Names are compared without case, accents, punctuation and spaces.
  it('reduces customer names to a match key', () => {
    expect(matchCustomerKey('Bäckerei Korn GmbH')).toBe('backereikorngmbh');
    expect(matchCustomerKey('MÜLLER & SÖHNE G.m.b.H.')).toBe(matchCustomerKey('Müller Söhne GmbH'));
    expect(matchCustomerKey('Café Crème, 2. OG')).toBe('cafecreme2og');
    expect(matchCustomerKey('  ')).toBe('');
  });

  // The first customer with the same name key wins; the number only counts when the name is
  // empty or matches nobody; blank numbers never match.
  it('finds the known customer by name, then by number', () => {
    const korn = customer({ id: 'k-korn', name: 'Bäckerei Korn GmbH', number: '1001' });
    const korn2 = customer({ id: 'k-korn2', name: 'Backerei Korn GmbH', number: '1002' });
    const stadt = customer({ id: 'k-stadt', name: 'Stadt Musterhausen', number: ' 4711 ' });
    const blank = customer({ id: 'k-blank', name: 'Ohne Nummer', number: '' });
    const list = [korn, korn2, stadt, blank];
    expect(findKnownCustomer(list, 'BÄCKEREI KORN G.m.b.H.', '4711')?.id).toBe('k-korn');
    expect(findKnownCustomer(list, 'Backerei-Korn GmbH', '')?.id).toBe('k-korn');
    expect(findKnownCustomer(list, '', '4711 ')?.id).toBe('k-stadt');
    expect(findKnownCustomer(list, 'Neue Firma AG', '1002')?.id).toBe('k-korn2');
    expect(findKnownCustomer(list, '!!!', '4711')?.id).toBe('k-stadt');
    expect(findKnownCustomer(list, 'Neue Firma AG', '')).toBeUndefined();
    expect(findKnownCustomer(list, '', '   ')).toBeUndefined();
    expect(findKnownCustomer(list, 'Neue Firma AG', '9999')).toBeUndefined();
  });

  // Stored customer values fill what the document left empty; the document's values stay.
  it('fills buyer fields from the known customer', () => {
    const korn = customer({
      name: 'Bäckerei Korn GmbH',
      number: '1001',
      street: 'Mühlweg 3',
      postCode: '04103',
      city: 'Leipzig',
      email: ' rechnung@korn.example ',
      contact: '   ',
      leitwegId: '',
      supplierNumber: 'L-77',
    });
    const start = open(
      {
        'buyer.name': recognized('Baeckerei Korn'),
        'buyer.street': recognized('Alte Gasse 1'),
        'buyer.city': recognized(''),
        customerNumber: recognized('1001'),
        buyerType: recognized('company', 0.5, 'default'),
      },
      { customers: [korn] },
    );
    expect(start.customer).toBe(korn);
    expect(start.values['buyer.name']).toBe('Baeckerei Korn');
    expect(start.values['buyer.street']).toBe('Alte Gasse 1');
    expect(start.values['buyer.city']).toBe('Leipzig');
    expect(start.values['buyer.postCode']).toBe('04103');
    expect(start.values['buyer.email']).toBe('rechnung@korn.example');
    expect(start.values.supplierNumber).toBe('L-77');
    expect(start.values['buyer.contact']).toBeUndefined();
    expect([...start.fromMasterData].sort()).toEqual(
      ['buyer.city', 'buyer.country', 'buyer.email', 'buyer.postCode', 'supplierNumber'].sort(),
    );
  });

  // The customer's type replaces a different recognised buyer type, but an equal one stays
  // the document's own value.
  it('takes the buyer type from the customer unless the document says the same', () => {
    const stadt = customer({ name: 'Stadt Musterhausen', type: 'authority' });
    const differs = open(
      { 'buyer.name': recognized('Stadt Musterhausen'), buyerType: recognized('company', 1) },
      { customers: [stadt] },
    );
    expect(differs.values.buyerType).toBe('authority');
    expect(differs.fromMasterData.has('buyerType')).toBe(true);
    const same = open(
      { 'buyer.name': recognized('Stadt Musterhausen'), buyerType: recognized('authority', 0.7) },
      { customers: [stadt] },
    );
    expect(same.values.buyerType).toBe('authority');
    expect(same.fromMasterData.has('buyerType')).toBe(false);
  });

  // Customers are only looked up when issuing an invoice, never while learning a template.
  it('ignores customers in learn mode', () => {
    const korn = customer({ name: 'Bäckerei Korn GmbH', city: 'Leipzig' });
    const start = open(
      { 'buyer.name': recognized('Bäckerei Korn GmbH') },
      { customers: [korn], mode: 'learn' },
    );
    expect(start.customer).toBeUndefined();
    expect(start.values['buyer.city']).toBeUndefined();
    expect(start.fromMasterData.size).toBe(0);
  });

  // A stored small business turns a tax case recognised only by default into § 19, shown as
  // sure; a tax case the document supports stays.
  it('applies the small-business seller to a default tax case', () => {
    const small = seller({ smallBusiness: true });
    const byDefault = open({ taxCase: recognized('standard', 0.5, 'default') }, { seller: small });
    expect(byDefault.values.taxCase).toBe('smallBusiness');
    const ctx = context(byDefault.values, { fromMasterData: byDefault.fromMasterData });
    expect(statusOf('taxCase', ctx)).toBe('ok');
    const found = open({ taxCase: recognized('reverseCharge', 0.95, 'label') }, { seller: small });
    expect(found.values.taxCase).toBe('reverseCharge');
    const notSmall = open(
      { taxCase: recognized('standard', 0.5, 'default') },
      { seller: seller() },
    );
    expect(notSmall.values.taxCase).toBe('standard');
  });

  // The seller's usual terms fill in only when the document has neither terms nor due date.
  it('applies the usual payment terms', () => {
    const usual = seller({ paymentTerms: ' 14 Tage netto ' });
    expect(open({}, { seller: usual }).values.paymentTerms).toBe('14 Tage netto');
    expect(open({}, { seller: usual }).fromMasterData.has('paymentTerms')).toBe(true);
    expect(
      open({ dueDate: recognized('2025-02-14') }, { seller: usual }).values.paymentTerms,
    ).toBeUndefined();
    expect(
      open({ paymentTerms: recognized('sofort') }, { seller: usual }).values.paymentTerms,
    ).toBe('sofort');
    expect(
      open({}, { seller: seller({ paymentTerms: '  ' }) }).values.paymentTerms,
    ).toBeUndefined();
  });

  // Dates and periods are shown in German notation; malformed stored values as they are.
  it('shows stored values in the notation of their field', () => {
    const start = open({
      issueDate: recognized('2025-01-15'),
      dueDate: recognized('14.2.2025'),
      deliveryPeriod: recognized('2025-01-01/2025-01-31'),
      number: recognized('RE-2025-0101'),
    });
    expect(start.display.issueDate).toBe('15.01.2025');
    expect(start.display.dueDate).toBe('14.2.2025');
    expect(start.display.deliveryPeriod).toBe('01.01.2025 – 31.01.2025');
    expect(start.display.number).toBe('RE-2025-0101');
    expect(start.display.orderReference).toBe('');
    expect(Object.keys(start.display).sort()).toEqual(REVIEW_FIELDS.map((f) => f.key).sort());
  });

  // Recognised lines become editor lines with decimal commas.
  it('turns recognised lines into editor lines', () => {
    const start = open(
      {},
      {},
      {
        invoice: {
          lines: [
            {
              id: '1',
              name: 'Kabel',
              description: 'NYM-J 3x1,5',
              quantity: '2.5',
              unitCode: 'MTR',
              netPrice: '1234.50',
              vatRate: '7',
            },
          ],
        },
      },
    );
    expect(start.lines).toEqual([
      {
        name: 'Kabel',
        description: 'NYM-J 3x1,5',
        qty: '2,5',
        unit: 'MTR',
        price: '1234,50',
        rate: '7',
      },
    ]);
  });

  // Format: the template's, else XRechnung CII for authorities, else ZUGFeRD.
  it('chooses the output format', () => {
    expect(open({}, { template: template({ format: 'xrechnung-ubl' }) }).format).toBe(
      'xrechnung-ubl',
    );
    expect(open({}, { template: template() }, { buyerType: 'authority' }).format).toBe(
      'xrechnung-cii',
    );
    expect(open({}, {}, { buyerType: 'authority' }).format).toBe('xrechnung-cii');
    expect(open({}, {}, { buyerType: 'consumer' }).format).toBe('zugferd-en16931');
  });

  // Template name: the template's, the seller name, the file name, the default text.
  it('chooses the template name', () => {
    const seller = { 'seller.name': recognized('Muster Elektro GmbH') };
    expect(open(seller, { template: template() }).templateName).toBe('Elektro-Vorlage');
    expect(open(seller).templateName).toBe('Muster Elektro GmbH');
    expect(open({ 'seller.name': recognized('  ') }).templateName).toBe('Rechnung 2025-001');
    expect(open({}, { fileName: 'vorlage.2025.xlsx' }).templateName).toBe('vorlage.2025');
    expect(open({}, { fileName: '' }).templateName).toBe('Rechnungsvorlage');
  });
});

describe('allowances and charges on the whole invoice', () => {
  // The recognised invoice's allowances, then its charges, shown with a comma; what a record
  // lacks is empty.
  it('opens with the allowances and charges the document prints', () => {
    const start = openReview({
      recognition: recognition(
        {},
        {
          invoice: {
            lines: [],
            allowances: [
              {
                amount: '45.00',
                reason: 'Rabatt 5 %',
                percent: '5',
                baseAmount: '900.00',
                vatCategory: 'S',
                vatRate: '19',
              },
            ],
            charges: [{ amount: '12.00', reason: 'Versand', vatRate: '19' }, { amount: '2.5' }],
          },
        },
      ),
      template: undefined,
      mode: 'invoice',
      seller: undefined,
      customers: [],
      fileName: 'Rechnung.pdf',
      defaultTemplateName: 'Rechnungsvorlage',
    });
    expect(start.adjustments).toEqual([
      {
        kind: 'allowance',
        reason: 'Rabatt 5 %',
        amount: '45,00',
        rate: '19',
        percent: '5',
        base: '900,00',
      },
      { kind: 'charge', reason: 'Versand', amount: '12,00', rate: '19', percent: '', base: '' },
      { kind: 'charge', reason: '', amount: '2,5', rate: '', percent: '', base: '' },
    ]);
    expect(
      openReview({
        recognition: recognition(),
        template: undefined,
        mode: 'invoice',
        seller: undefined,
        customers: [],
        fileName: 'x.pdf',
        defaultTemplateName: 'v',
      }).adjustments,
    ).toEqual([]);
  });

  // A typed-over amount drops the percentage and its base (they would contradict it); the
  // reason, rate or kind keep them. A new one takes the first line's rate.
  it('changes and adds allowances and charges', () => {
    const discount = {
      kind: 'allowance' as const,
      reason: 'Rabatt 5 %',
      amount: '45,00',
      rate: '19',
      percent: '5',
      base: '900,00',
    };
    expect(changeAdjustment(discount, 'reason', 'Treuerabatt')).toEqual({
      ...discount,
      reason: 'Treuerabatt',
    });
    expect(changeAdjustment(discount, 'kind', 'charge')).toEqual({ ...discount, kind: 'charge' });
    expect(changeAdjustment(discount, 'amount', '40,00')).toEqual({
      ...discount,
      amount: '40,00',
      percent: '',
      base: '',
    });
    const line = { name: 'A', description: '', qty: '1', unit: 'C62', price: '1', rate: '7' };
    expect(blankAdjustment([line], 'charge')).toEqual({
      kind: 'charge',
      reason: '',
      amount: '',
      rate: '7',
      percent: '',
      base: '',
    });
    expect(blankAdjustment([], 'allowance').rate).toBe('19');
  });
});

describe('line actions', () => {
  const line = (name: string, price: string, rate = '19') => ({
    name,
    description: '',
    qty: '1',
    unit: 'C62',
    price,
    rate,
  });

  // A new line takes quantity 1, piece and the first line's rate (19 without lines).
  it('adds lines', () => {
    expect(blankLine([])).toEqual(line('', '', '19'));
    expect(blankLine([line('A', '1', '7'), line('B', '2', '19')])).toEqual(line('', '', '7'));
  });

  // An article replaces a trailing line that has neither name nor price, nothing else.
  it('inserts articles', () => {
    const article = {
      ...blankArticle('a-1'),
      name: 'Wartung',
      description: 'jährlich',
      unit: 'Std',
      price: '68,00',
      vatRate: '7',
    };
    const inserted = {
      name: 'Wartung',
      description: 'jährlich',
      qty: '1',
      unit: 'HUR',
      price: '68,00',
      rate: '7',
    };
    expect(insertArticle([line('A', '1'), line(' ', ' ')], article, 'HUR')).toEqual([
      line('A', '1'),
      inserted,
    ]);
    expect(insertArticle([], article, 'HUR')).toEqual([inserted]);
    expect(insertArticle([line('', '5')], article, 'HUR')).toEqual([line('', '5'), inserted]);
    expect(insertArticle([line('Rest', '')], article, 'HUR')).toHaveLength(2);
    expect(insertArticle([], { ...article, unit: '' }, '')[0]?.unit).toBe('C62');
  });

  // The notes about a missing line table disappear once there is a line.
  it('drops line table notes once lines exist', () => {
    const findings = ['RECOG-NO-LINES', 'RECOG-NO-TABLE', 'RECOG-SUM-MISSING'].map((ruleId) => ({
      ruleId,
      severity: 'warning',
      fields: [],
      message: ruleId,
    }));
    expect(visibleRecognitionFindings(findings, 0)).toHaveLength(3);
    expect(visibleRecognitionFindings(findings, 1).map((f) => f.ruleId)).toEqual([
      'RECOG-SUM-MISSING',
    ]);
  });

  // A sum mismatch of the recognised lines stands at the line table, not above the fields, and
  // goes once the lines agree with the stated net and gross.
  it('shows a line sum mismatch at the table until the lines agree', () => {
    const finding = (ruleId: string) => ({
      ruleId,
      severity: 'error',
      fields: [],
      message: ruleId,
    });
    const findings = [finding('RECOG-SUM-MISMATCH'), finding('RECOG-SUM-MISSING')];
    expect(visibleRecognitionFindings(findings, 2).map((f) => f.ruleId)).toEqual([
      'RECOG-SUM-MISSING',
    ]);
    expect(lineTableFindings(findings, undefined).map((f) => f.ruleId)).toEqual([
      'RECOG-SUM-MISMATCH',
    ]);
    expect(lineTableFindings(findings, [finding('RECOG-SUM-NET')])).toHaveLength(1);
    expect(lineTableFindings(findings, [finding('RECOG-SUM-GROSS')])).toHaveLength(1);
    expect(lineTableFindings(findings, [finding('RECOG-LINE-TOTAL')])).toEqual([]);
    expect(lineTableFindings(findings, [])).toEqual([]);
  });
});

describe('payload and template ids', () => {
  const build = (customerNumber?: string) => ({
    invoice: { number: 'RE-1' },
    buyerType: 'authority',
    sellerIsSmallBusiness: true,
    ...(customerNumber === undefined ? {} : { customerNumber }),
  });

  // Spreadsheet sources hand on as "excel", every other source as "word".
  it.each([
    ['excel', 'excel'],
    ['xlsx', 'excel'],
    ['csv', 'excel'],
    ['word', 'word'],
    ['docx', 'word'],
    ['pdf', 'word'],
  ])('maps the source %s to %s', (documentSource, expected) => {
    const payload = importPayload({ documentSource, format: 'xrechnung-cii', build: build() });
    expect(payload).toEqual({
      schema: 'quittel-import/1',
      source: expected,
      format: 'xrechnung-cii',
      buyerType: 'authority',
      sellerIsSmallBusiness: true,
      invoice: { number: 'RE-1' },
    });
  });

  // The customer number travels only when the built invoice has one.
  it('carries the customer number', () => {
    const payload = (number?: string) =>
      importPayload({ documentSource: 'docx', format: 'zugferd-en16931', build: build(number) });
    expect(payload('1001').customerNumber).toBe('1001');
    expect('customerNumber' in payload()).toBe(false);
    expect('customerNumber' in payload('')).toBe(false);
  });

  // New template ids: "v-", the time in base 36, "-", six base-36 characters.
  it('makes template ids', () => {
    const now = Date.UTC(2025, 0, 15);
    const id = newTemplateId(now, () => 0.999);
    expect(id).toBe(`v-${now.toString(36)}-zzzzzz`);
    expect(newTemplateId()).toMatch(/^v-[0-9a-z]+-[0-9a-z]{6}$/);
  });
});
