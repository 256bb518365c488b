// The check of a received e-invoice file through the back end (one call: reading, schema and
// Schematron steps), and the records it answers.
import { toBase64 } from '../bridge/base64';
import { invokeCore, type Finding as CoreFinding } from '../bridge/core-commands';

/** A finding of a check; `officialFlag` is the rule's own severity when the official
 * validation scenario set another one. */
export type Finding = CoreFinding & { officialFlag?: string };

export interface ValidationStep {
  id: string;
  name: string;
  passed: boolean;
  skipped: boolean;
  /** The step found something, but only warnings (the visible-content check). */
  warningsOnly?: boolean;
  /** Fields the step could not check (names as the back end gives them). */
  notChecked?: string[];
}

export interface ValidationReport {
  formatName: string;
  valid: boolean;
  steps: ValidationStep[];
  findings: Finding[];
}

export interface CheckSummary {
  number: string;
  issueDate: string;
  seller: string;
  buyer: string;
  payable?: string;
  currency: string;
  lines: number;
}

export interface CheckResult {
  ok: boolean;
  xmlName: string;
  fromPdf: boolean;
  message?: string;
  report?: ValidationReport;
  format?: string;
  summary?: CheckSummary;
}

/** The back end refuses files above this size; larger ones are not even read. */
export const MAX_CHECK_BYTES = 64 * 1024 * 1024;

/** Code with which a check rejects when the back end answered no check result. */
export const CHECK_ANSWER_INVALID = 'check-answer';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function readFinding(value: unknown): Finding {
  const record = (typeof value === 'object' && value !== null ? value : {}) as Record<
    string,
    unknown
  >;
  const finding: Finding = {
    ruleId: text(record.ruleId),
    severity: text(record.severity) || 'error',
    fields: Array.isArray(record.fields)
      ? record.fields.filter((field): field is string => typeof field === 'string')
      : [],
    message: text(record.message),
  };
  if (typeof record.location === 'string' && record.location !== '') {
    finding.location = record.location;
  }
  if (typeof record.officialMessage === 'string' && record.officialMessage !== '') {
    finding.officialMessage = record.officialMessage;
  }
  if (typeof record.field === 'string' && record.field !== '') finding.field = record.field;
  if (typeof record.officialFlag === 'string' && record.officialFlag !== '') {
    finding.officialFlag = record.officialFlag;
  }
  return finding;
}

function readReport(value: unknown): ValidationReport | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const record = value as Record<string, unknown>;
  if (!Array.isArray(record.steps) || !Array.isArray(record.findings)) return undefined;
  return {
    formatName: text(record.formatName),
    valid: record.valid === true,
    steps: record.steps.map((value: unknown) => {
      const s = (typeof value === 'object' && value !== null ? value : {}) as Record<
        string,
        unknown
      >;
      const step: ValidationStep = {
        id: text(s.id),
        name: text(s.name),
        passed: s.passed === true,
        skipped: s.skipped === true,
      };
      const findings = Array.isArray(s.findings) ? s.findings.map(readFinding) : [];
      if (findings.length > 0 && findings.every((f) => f.severity === 'warning')) {
        step.warningsOnly = true;
      }
      if (Array.isArray(s.notChecked)) {
        const names = s.notChecked.filter((n): n is string => typeof n === 'string');
        if (names.length > 0) step.notChecked = names;
      }
      return step;
    }),
    findings: record.findings.map(readFinding),
  };
}

function readSummary(value: unknown): CheckSummary | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const record = value as Record<string, unknown>;
  const summary: CheckSummary = {
    number: text(record.number),
    issueDate: text(record.issueDate),
    seller: text(record.seller),
    buyer: text(record.buyer),
    currency: text(record.currency),
    lines: typeof record.lines === 'number' && Number.isFinite(record.lines) ? record.lines : 0,
  };
  if (typeof record.payable === 'string' && record.payable !== '') summary.payable = record.payable;
  return summary;
}

/**
 * Reads the back end's answer into a check result. A result must carry either a message or
 * a report; anything else is refused rather than shown as a verdict.
 */
export function readCheckResult(answer: unknown): CheckResult {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) {
    throw CHECK_ANSWER_INVALID;
  }
  const record = answer as Record<string, unknown>;
  const result: CheckResult = {
    ok: record.ok === true,
    xmlName: text(record.xmlName),
    fromPdf: record.fromPdf === true,
  };
  const report = readReport(record.report);
  if (typeof record.message === 'string' && record.message !== '') result.message = record.message;
  if (report) result.report = report;
  if (!result.message && !result.report) throw CHECK_ANSWER_INVALID;
  // A verdict is only "valid" when the report agrees.
  if (result.ok && !report?.valid) result.ok = false;
  if (typeof record.format === 'string') result.format = record.format;
  const summary = readSummary(record.summary);
  if (summary) result.summary = summary;
  return result;
}

export type CheckInvoke = (args: { name: string; data: string }) => Promise<unknown>;

const invokeCheck: CheckInvoke = (args) => invokeCore('einvoice_check', args);

/** Checks one file: the back end reads and validates it in one call. */
export async function checkFile(
  name: string,
  bytes: Uint8Array,
  invoke: CheckInvoke = invokeCheck,
): Promise<CheckResult> {
  if (bytes.length > MAX_CHECK_BYTES) throw 'einvoice-too-large';
  return readCheckResult(await invoke({ name, data: toBase64(bytes) }));
}

/** One total of a received invoice as stated and as computed (`einvoice_view`). */
export interface TotalComparison {
  term: string;
  label: string;
  stated?: string;
  computed: string;
  differs: boolean;
}

/** The reading copy of a received file (`einvoice_view` with page images). */
export interface InvoiceView {
  pdf: string;
  pdfName: string;
  pages: string[];
  /** Set when only the first pages are shown as images (the PDF holds them all). */
  pagesNote?: string;
  totals: TotalComparison[];
}

export type ViewInvoke = (args: {
  name: string;
  data: string;
  images: boolean;
}) => Promise<unknown>;

const invokeView: ViewInvoke = (args) => invokeCore('einvoice_view', args);

/** Reads the view answer; anything without a PDF is refused. */
export function readInvoiceView(answer: unknown): InvoiceView {
  const record = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<
    string,
    unknown
  >;
  if (typeof record.pdf !== 'string' || record.pdf === '') throw CHECK_ANSWER_INVALID;
  const totals: TotalComparison[] = [];
  for (const row of Array.isArray(record.totals) ? record.totals : []) {
    if (typeof row !== 'object' || row === null) continue;
    const r = row as Record<string, unknown>;
    const item: TotalComparison = {
      term: text(r.term),
      label: text(r.label),
      computed: text(r.computed),
      differs: r.differs === true,
    };
    if (typeof r.stated === 'string') item.stated = r.stated;
    totals.push(item);
  }
  const view: InvoiceView = {
    pdf: record.pdf,
    pdfName: text(record.pdfName) || 'Rechnung-Darstellung.pdf',
    pages: Array.isArray(record.pages)
      ? record.pages.filter((p): p is string => typeof p === 'string')
      : [],
    totals,
  };
  if (typeof record.pagesNote === 'string' && record.pagesNote !== '')
    view.pagesNote = record.pagesNote;
  return view;
}

/** Asks the back end to draw the received file as pages. */
export async function viewFile(
  name: string,
  bytes: Uint8Array,
  invoke: ViewInvoke = invokeView,
): Promise<InvoiceView> {
  if (bytes.length > MAX_CHECK_BYTES) throw 'einvoice-too-large';
  return readInvoiceView(await invoke({ name, data: toBase64(bytes), images: true }));
}
