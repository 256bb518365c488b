// The invoice-core commands the back end adds for this interface (assembly, totals, documents,
// recognition, templates, generation and checking), with their argument and result shapes.
// Records the screens only pass along stay `JsonRecord`; what a screen reads is typed.
import { invokeCommand } from './shell';

export type JsonRecord = Record<string, unknown>;

export interface Finding {
  ruleId: string;
  severity: 'fatal' | 'error' | 'warning' | 'information' | string;
  fields: string[];
  message: string;
  location?: string;
  /** The rule's own (usually English) text when `message` is the German rendering of it. */
  officialMessage?: string;
  /** The affected field in words: "Zahlbetrag (BT-115)", "Position 3 – Nettobetrag (BT-131)". */
  field?: string;
}

/** A `Result` record: the value, or the findings why there is none. */
export type Outcome<T> = { ok: true; value: T } | { ok: false; error: Finding[] };

export interface Totals {
  lineNetTotal: string;
  allowanceTotal: string;
  chargeTotal: string;
  taxExclusive: string;
  taxTotal: string;
  taxInclusive: string;
  prepaid: string;
  rounding: string;
  payable: string;
}

export interface Calculation {
  lines: { id: string; netAmount: string }[];
  vatBreakdown: { category: string; rate: string; taxableAmount: string; taxAmount: string }[];
  totals: Totals;
}

export interface BuildResult {
  invoice: JsonRecord;
  buyerType: 'company' | 'authority' | 'consumer';
  sellerIsSmallBusiness: boolean;
  taxCase: string;
  customerNumber?: string;
}

export interface ReviewDerived {
  build: BuildResult;
  calculation: Outcome<Calculation>;
  sums: Finding[];
  linesComplete: boolean;
}

export interface EditorLine {
  name: string;
  description: string;
  qty: string;
  unit: string;
  price: string;
  rate: string;
}

/** An allowance or charge on the whole invoice as the review shows it; the amount without sign. */
export interface EditorAdjustment {
  kind: 'allowance' | 'charge';
  reason: string;
  amount: string;
  rate: string;
  /** A percentage and its base, kept only while they give the amount. */
  percent: string;
  base: string;
}

export interface RecognizedField {
  value: string;
  confidence: number;
  sources: string[];
  rule: string;
}

export interface StatedSums {
  net?: { amount: string };
  gross?: { amount: string };
  taxes?: { amount: string; rate?: string }[];
  lines?: (string | null)[];
}

export interface Recognition {
  invoice: JsonRecord & { lines?: JsonRecord[]; allowances?: JsonRecord[]; charges?: JsonRecord[] };
  buyerType: 'company' | 'authority' | 'consumer';
  sellerIsSmallBusiness: boolean;
  taxCase: string;
  fields: Record<string, RecognizedField>;
  stated: StatedSums;
  findings: Finding[];
  exemptionText?: string;
  customerNumber?: string;
}

export interface GridPiece {
  id: string;
  text: string;
  area: 'header' | 'body' | 'textbox' | 'footer' | string;
  gy: number;
  gx: number;
}

export interface IssueRequest {
  invoice: JsonRecord;
  format: string;
  buyerType: string;
  sellerIsSmallBusiness: boolean;
  customerNumber?: string;
}

export interface GenerateResult {
  ok: boolean;
  findings: Finding[];
  invoice: JsonRecord;
  calculation?: Calculation;
  xml?: string;
  pdf?: string;
}

export interface CoreCommandMap {
  invoice_calculate: { args: { invoice: JsonRecord }; result: Outcome<Calculation> };
  invoice_editor_lines: { args: { lines: EditorLine[] }; result: JsonRecord[] };
  invoice_review: {
    args: {
      values: Record<string, string>;
      lines: EditorLine[];
      adjustments?: EditorAdjustment[];
      seller?: JsonRecord;
      exemption?: string;
      stated?: StatedSums;
    };
    result: ReviewDerived;
  };
  text_date: { args: { text: string; kind: 'date' | 'period' }; result: string | null };
  document_read: { args: { name: string; data: string }; result: Outcome<JsonRecord> };
  document_parse: { args: { json: unknown }; result: Outcome<JsonRecord> };
  document_grid: { args: { document: JsonRecord }; result: GridPiece[] };
  invoice_recognize: {
    args: { document: JsonRecord; template?: unknown; seller?: JsonRecord };
    result: Outcome<Recognition>;
  };
  template_match: {
    args: { document: JsonRecord; templates: unknown[] };
    result: { index: number; id: string; similarity: number } | null;
  };
  template_learn: {
    args: {
      document: JsonRecord;
      values: Record<string, string>;
      lines: JsonRecord[];
      name?: string;
      id?: string;
      format?: string;
      template?: unknown;
      previous?: unknown;
      seller?: JsonRecord;
    };
    result: JsonRecord;
  };
  invoice_generate: {
    args: { request: IssueRequest };
    result: GenerateResult;
  };
  /** Checks a received file; the result is read and checked by the check screen. */
  einvoice_check: {
    args: { name: string; data: string };
    result: unknown;
  };
  /** Office mode: how this workplace is connected to the office database. */
  office_info: { args: Record<string, never>; result: OfficeInfo };
  office_connect: { args: { database: string }; result: OfficeInfo };
  office_disconnect: { args: Record<string, never>; result: OfficeInfo };
  /** The reading copy of a received file: PDF, page images and stated against computed totals. */
  einvoice_view: {
    args: { name: string; data: string; images?: boolean };
    result: unknown;
  };
}

/** The settings screen's "Mehrplatz" facts. */
export interface OfficeInfo {
  mode: 'single' | 'office';
  fromEnvironment?: boolean;
  connected?: boolean;
  server?: string;
  owner?: string;
  schemaVersion?: number;
  /** The code why the server could not be used ("office-offline", ...). */
  error?: string;
}

export type CoreCommandName = keyof CoreCommandMap;

/** Invokes one of the added invoice-core commands; rejects like `invokeCommand`. */
export function invokeCore<C extends CoreCommandName>(
  name: C,
  args: CoreCommandMap[C]['args'],
): Promise<CoreCommandMap[C]['result']> {
  return (invokeCommand as (name: string, args: object) => Promise<unknown>)(name, args) as Promise<
    CoreCommandMap[C]['result']
  >;
}
