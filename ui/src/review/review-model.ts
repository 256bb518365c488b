// The review editor's state and rules without any rendering: the field table, the values taken
// when a document opens, the field statuses, line actions and the payload handed on at the end.
import type {
  EditorAdjustment,
  EditorLine,
  Finding,
  JsonRecord,
  Recognition,
  RecognizedField,
} from '../bridge/core-commands';
import type { ArticleRecord, CustomerRecord, SellerRecord } from '../records/records';
import { customerToReviewValues } from '../records/records';
import type { TemplateRecord } from '../records/templates';

export type FieldKind = 'text' | 'date' | 'period' | 'select';
export type ReviewMode = 'invoice' | 'learn';
export type FieldStatus = 'ok' | 'edited' | 'check' | 'missing' | 'empty';

export interface ReviewField {
  key: string;
  kind: FieldKind;
  required: boolean;
  options?: readonly string[];
  info?: boolean;
}

export interface ReviewSection {
  key: 'invoice' | 'seller' | 'buyer' | 'payment' | 'tax';
  fields: readonly ReviewField[];
}

const text = (key: string, required = false): ReviewField => ({ key, kind: 'text', required });

export const TYPE_CODES = ['380', '384', '381', '326', '877'] as const;
export const BUYER_TYPES = ['company', 'authority', 'consumer'] as const;
export const TAX_CASES = [
  'standard',
  'smallBusiness',
  'reverseCharge',
  'intraCommunitySupply',
  'export',
  'exempt',
  'notSubject',
] as const;
export const OUTPUT_FORMATS = ['zugferd-en16931', 'xrechnung-cii', 'xrechnung-ubl'] as const;
export const UNIT_CODES = [
  'C62',
  'HUR',
  'DAY',
  'WEE',
  'MON',
  'LS',
  'KGM',
  'MTR',
  'MTK',
  'LTR',
  'KMT',
  'SET',
] as const;

export const REVIEW_SECTIONS: readonly ReviewSection[] = [
  {
    key: 'invoice',
    fields: [
      { key: 'typeCode', kind: 'select', required: false, options: TYPE_CODES },
      text('number'),
      { key: 'issueDate', kind: 'date', required: true },
      { key: 'deliveryDate', kind: 'date', required: false },
      { key: 'deliveryPeriod', kind: 'period', required: false },
      { key: 'dueDate', kind: 'date', required: false },
      text('paymentTerms'),
      text('orderReference'),
      text('customerNumber'),
      { ...text('supplierNumber'), info: true },
      text('buyerReference'),
      text('currency', true),
    ],
  },
  {
    key: 'seller',
    fields: [
      text('seller.name', true),
      text('seller.street', true),
      text('seller.postCode', true),
      text('seller.city', true),
      text('seller.country', true),
      text('seller.vatId'),
      text('seller.taxNumber'),
      text('seller.email'),
      text('seller.phone'),
      text('seller.contact'),
    ],
  },
  {
    key: 'buyer',
    fields: [
      text('buyer.name', true),
      text('buyer.line2'),
      text('buyer.contact'),
      text('buyer.street', true),
      text('buyer.postCode', true),
      text('buyer.city', true),
      text('buyer.country', true),
      // Only where the goods go elsewhere than to the buyer's country (intra-community supply,
      // export); the assembly takes the buyer's country otherwise.
      text('delivery.country'),
      text('buyer.vatId'),
      text('buyer.email'),
      { key: 'buyerType', kind: 'select', required: false, options: BUYER_TYPES },
    ],
  },
  { key: 'payment', fields: [text('iban'), text('bic'), text('accountName')] },
  {
    key: 'tax',
    fields: [{ key: 'taxCase', kind: 'select', required: false, options: TAX_CASES }],
  },
];

export const REVIEW_FIELDS: readonly ReviewField[] = REVIEW_SECTIONS.flatMap(
  (section) => section.fields,
);
const FIELD_BY_KEY = new Map(REVIEW_FIELDS.map((field) => [field.key, field]));
export const reviewField = (key: string): ReviewField | undefined => FIELD_BY_KEY.get(key);

// ---- Dates --------------------------------------------------------------------------

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A stored date YYYY-MM-DD as DD.MM.YYYY; anything else unchanged. */
export function showDate(stored: string): string {
  const match = ISO_DATE.exec(stored);
  return match ? `${match[3]}.${match[2]}.${match[1]}` : stored;
}

/** A stored period "a/b" as the two dates joined by an en dash; anything else unchanged. */
export function showPeriod(stored: string): string {
  const slash = stored.indexOf('/');
  if (slash < 0) return stored;
  return `${showDate(stored.slice(0, slash))} – ${showDate(stored.slice(slash + 1))}`;
}

/** A stored value as the input shows it. */
export function displayValue(field: ReviewField | undefined, stored: string): string {
  if (field?.kind === 'date') return showDate(stored);
  if (field?.kind === 'period') return showPeriod(stored);
  return stored;
}

const isIsoDate = (value: string): boolean => ISO_DATE.test(value);
const isStoredPeriod = (value: string): boolean => {
  const parts = value.split('/');
  return parts.length === 2 && parts.every((part) => part.trim() !== '');
};

// ---- Opening ------------------------------------------------------------------------

/** Lower case, decomposed without combining marks, only a–z and 0–9 kept. */
export function matchCustomerKey(name: string): string {
  return name
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^a-z0-9]/g, '');
}

/** The stored customer the recognised buyer is: by name first, else by customer number. */
export function findKnownCustomer(
  customers: readonly CustomerRecord[],
  recognizedName: string,
  recognizedNumber: string,
): CustomerRecord | undefined {
  const key = matchCustomerKey(recognizedName);
  if (key !== '') {
    const byName = customers.find((customer) => matchCustomerKey(customer.name) === key);
    if (byName) return byName;
  }
  const number = recognizedNumber.trim();
  if (number === '') return undefined;
  return customers.find((customer) => customer.number.trim() === number);
}

const fieldValue = (fields: Record<string, RecognizedField>, key: string): string =>
  fields[key]?.value ?? '';

/** The values master data adds to a recognition, keyed like the review fields. */
export function masterDataValues(
  recognition: Recognition,
  customer: CustomerRecord | undefined,
  seller: SellerRecord | undefined,
): Record<string, string> {
  const fields = recognition.fields;
  const taken: Record<string, string> = {};
  if (customer) {
    for (const [key, value] of Object.entries(customerToReviewValues(customer))) {
      const documentValue = fieldValue(fields, key).trim();
      if (documentValue === '' || (key === 'buyerType' && documentValue !== value)) {
        taken[key] = value;
      }
    }
  }
  if (seller?.smallBusiness && fields.taxCase?.rule === 'default') {
    taken.taxCase = 'smallBusiness';
  }
  const terms = seller?.paymentTerms.trim() ?? '';
  if (
    terms !== '' &&
    fieldValue(fields, 'paymentTerms').trim() === '' &&
    fieldValue(fields, 'dueDate').trim() === ''
  ) {
    taken.paymentTerms = terms;
  }
  return taken;
}

const withComma = (value: unknown): string =>
  typeof value === 'string' ? value.replace('.', ',') : '';

/** A recognised invoice line as an editor line, decimals with a comma. */
export function toEditorLine(line: JsonRecord): EditorLine {
  return {
    name: typeof line.name === 'string' ? line.name : '',
    description: typeof line.description === 'string' ? line.description : '',
    qty: withComma(line.quantity),
    unit: typeof line.unitCode === 'string' ? line.unitCode : 'C62',
    price: withComma(line.netPrice),
    rate: withComma(line.vatRate),
  };
}

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A recognised allowance or charge on the whole invoice as the review shows it. */
export function toEditorAdjustment(
  record: JsonRecord,
  kind: EditorAdjustment['kind'],
): EditorAdjustment {
  return {
    kind,
    reason: textOf(record.reason),
    amount: withComma(record.amount),
    rate: withComma(record.vatRate),
    percent: withComma(record.percent),
    base: withComma(record.baseAmount),
  };
}

/** The invoice's allowances, then its charges, as the review shows them. */
export function editorAdjustments(invoice: Recognition['invoice']): EditorAdjustment[] {
  return [
    ...(invoice.allowances ?? []).map((record) => toEditorAdjustment(record, 'allowance')),
    ...(invoice.charges ?? []).map((record) => toEditorAdjustment(record, 'charge')),
  ];
}

/**
 * An allowance or charge after the user changed one of its parts: a percentage no longer holds
 * once the amount or the base is typed over, so it is dropped with its base.
 */
export function changeAdjustment(
  adjustment: EditorAdjustment,
  key: 'kind' | 'reason' | 'amount' | 'rate',
  value: string,
): EditorAdjustment {
  const next = { ...adjustment, [key]: value } as EditorAdjustment;
  if (key === 'amount' && value !== adjustment.amount) {
    next.percent = '';
    next.base = '';
  }
  return next;
}

/** A new allowance or charge: no amount, the first line's rate (19 without lines). */
export function blankAdjustment(
  lines: readonly EditorLine[],
  kind: EditorAdjustment['kind'],
): EditorAdjustment {
  return { kind, reason: '', amount: '', rate: lines[0]?.rate ?? '19', percent: '', base: '' };
}

export interface ReviewStart {
  values: Record<string, string>;
  display: Record<string, string>;
  fromMasterData: ReadonlySet<string>;
  lines: EditorLine[];
  /** Allowances and charges on the whole invoice, as the document prints them. */
  adjustments: EditorAdjustment[];
  format: string;
  templateName: string;
  customer: CustomerRecord | undefined;
}

/** Everything the screen shows first, from the recognition and the master data. */
export function openReview(options: {
  recognition: Recognition;
  template: TemplateRecord | undefined;
  mode: ReviewMode;
  seller: SellerRecord | undefined;
  customers: readonly CustomerRecord[];
  fileName: string;
  defaultTemplateName: string;
}): ReviewStart {
  const { recognition, template, mode, seller } = options;
  const fields = recognition.fields;
  const customer =
    mode === 'invoice'
      ? findKnownCustomer(
          options.customers,
          fieldValue(fields, 'buyer.name'),
          fieldValue(fields, 'customerNumber'),
        )
      : undefined;
  const fromMaster = masterDataValues(
    recognition,
    customer,
    mode === 'invoice' ? seller : undefined,
  );
  const values: Record<string, string> = {};
  for (const [key, field] of Object.entries(fields)) values[key] = field.value;
  Object.assign(values, fromMaster);
  const display: Record<string, string> = {};
  for (const field of REVIEW_FIELDS) {
    display[field.key] = displayValue(field, values[field.key] ?? '');
  }
  const lines = (recognition.invoice.lines ?? []).map(toEditorLine);
  const format =
    template?.format ??
    (recognition.buyerType === 'authority' ? 'xrechnung-cii' : 'zugferd-en16931');
  const baseName = options.fileName.replace(/\.[^.]*$/, '');
  const templateName =
    template?.name ||
    fieldValue(fields, 'seller.name').trim() ||
    baseName ||
    options.defaultTemplateName;
  return {
    values,
    display,
    fromMasterData: new Set(Object.keys(fromMaster)),
    lines,
    adjustments: editorAdjustments(recognition.invoice),
    format,
    templateName,
    customer,
  };
}

// ---- Statuses -----------------------------------------------------------------------

export interface StatusContext {
  values: Readonly<Record<string, string>>;
  edited: ReadonlySet<string>;
  fromMasterData: ReadonlySet<string>;
  fields: Readonly<Record<string, RecognizedField>>;
  mode: ReviewMode;
  format: string;
  seller: SellerRecord | undefined;
}

const blankValue = (values: Readonly<Record<string, string>>, key: string): boolean =>
  (values[key] ?? '').trim() === '';

/** Whether an empty field counts as missing. */
function missingWhenEmpty(field: ReviewField, ctx: StatusContext): boolean {
  const { values, mode } = ctx;
  const empty = (key: string) => blankValue(values, key);
  if (field.required) return true;
  switch (field.key) {
    case 'deliveryDate':
      if (empty('deliveryPeriod')) return true;
      break;
    case 'seller.vatId':
      if (empty('seller.taxNumber')) return true;
      break;
    case 'supplierNumber':
      if (mode === 'invoice' && empty('seller.vatId') && !(ctx.seller?.registerId.trim() ?? '')) {
        return true;
      }
      break;
    case 'buyerReference':
      if (values.buyerType === 'authority') return true;
      break;
  }
  if (mode !== 'invoice') return false;
  if (
    (field.key === 'dueDate' || field.key === 'paymentTerms') &&
    empty('dueDate') &&
    empty('paymentTerms')
  ) {
    return true;
  }
  if (ctx.format.startsWith('xrechnung') || values.buyerType === 'authority') {
    if (['seller.contact', 'seller.phone', 'seller.email', 'buyer.email'].includes(field.key)) {
      return true;
    }
    if (field.key === 'paymentTerms' && empty('dueDate')) return true;
  }
  return false;
}

/** The status a review field shows: the first rule that applies. */
export function reviewStatus(field: ReviewField, ctx: StatusContext): FieldStatus {
  const value = ctx.values[field.key] ?? '';
  if (value.trim() === '') return missingWhenEmpty(field, ctx) ? 'missing' : 'empty';
  if (ctx.edited.has(field.key)) return 'edited';
  if (ctx.fromMasterData.has(field.key)) return 'ok';
  if (field.kind === 'date' && !isIsoDate(value)) return 'check';
  if (field.kind === 'period' && !isStoredPeriod(value)) return 'check';
  const recognized = ctx.fields[field.key];
  if (!recognized || recognized.value.trim() === '') return 'check';
  return recognized.confidence >= 0.9 ? 'ok' : 'check';
}

/** Review fields that are missing, in table order (in learn mode only the seller's). */
export function missingFields(
  ctx: StatusContext,
  sectionOnly?: ReviewSection['key'],
): ReviewField[] {
  const sections = sectionOnly
    ? REVIEW_SECTIONS.filter((section) => section.key === sectionOnly)
    : REVIEW_SECTIONS;
  return sections
    .flatMap((section) => section.fields)
    .filter((field) => reviewStatus(field, ctx) === 'missing');
}

// ---- Lines --------------------------------------------------------------------------

/** A new line: quantity 1, unit piece and the first line's rate (19 without lines). */
export function blankLine(lines: readonly EditorLine[]): EditorLine {
  return {
    name: '',
    description: '',
    qty: '1',
    unit: 'C62',
    price: '',
    rate: lines[0]?.rate ?? '19',
  };
}

/**
 * The lines after inserting an article: a trailing line without name and price is replaced.
 * `unit` is the article's unit already normalised to a code.
 */
export function insertArticle(
  lines: readonly EditorLine[],
  article: ArticleRecord,
  unit: string,
): EditorLine[] {
  const next = [...lines];
  const last = next[next.length - 1];
  if (last && last.name.trim() === '' && last.price.trim() === '') next.pop();
  next.push({
    name: article.name,
    description: article.description,
    qty: '1',
    unit: unit || 'C62',
    price: article.price,
    rate: article.vatRate,
  });
  return next;
}

/** Recognition findings about the line table as a whole; the review shows them at the table. */
const LINE_TABLE_RULES = new Set(['RECOG-SUM-MISMATCH']);

/** Findings of the recognition still worth showing above the fields. */
export function visibleRecognitionFindings(
  findings: readonly Finding[],
  lineCount: number,
): Finding[] {
  const general = findings.filter((finding) => !LINE_TABLE_RULES.has(finding.ruleId));
  if (lineCount === 0) return general;
  return general.filter(
    (finding) => finding.ruleId !== 'RECOG-NO-LINES' && finding.ruleId !== 'RECOG-NO-TABLE',
  );
}

/**
 * The recognition's findings about the line table, shown at the table while the lines still
 * disagree with the stated sums: once the current sum check (`sums`) no longer names the net or
 * the gross, the user has set the lines right.
 */
export function lineTableFindings(
  findings: readonly Finding[],
  sums: readonly Finding[] | undefined,
): Finding[] {
  const settled =
    sums !== undefined &&
    !sums.some(
      (finding) => finding.ruleId === 'RECOG-SUM-NET' || finding.ruleId === 'RECOG-SUM-GROSS',
    );
  if (settled) return [];
  return findings.filter((finding) => LINE_TABLE_RULES.has(finding.ruleId));
}

/** A new template id: "v-", the time in base 36, "-", six random base-36 characters. */
export function newTemplateId(
  now: number = Date.now(),
  random: () => number = Math.random,
): string {
  let suffix = '';
  for (let i = 0; i < 6; i += 1) suffix += Math.floor(random() * 36).toString(36);
  return `v-${now.toString(36)}-${suffix}`;
}

/** The import payload of a confirmed review. */
export function importPayload(options: {
  documentSource: string;
  format: string;
  build: {
    invoice: JsonRecord;
    buyerType: string;
    sellerIsSmallBusiness: boolean;
    customerNumber?: string;
  };
}): JsonRecord {
  const { build } = options;
  const source = ['excel', 'xlsx', 'csv'].includes(options.documentSource) ? 'excel' : 'word';
  const payload: JsonRecord = {
    schema: 'quittel-import/1',
    source,
    format: options.format,
    buyerType: build.buyerType,
    sellerIsSmallBusiness: build.sellerIsSmallBusiness,
    invoice: build.invoice,
  };
  if (build.customerNumber !== undefined && build.customerNumber !== '') {
    payload.customerNumber = build.customerNumber;
  }
  return payload;
}
