// Issuing one invoice for good: the invoice number, generation and validation of the
// e-invoice through the back end, and finalisation
// into the archive. Every failure ends as a result value, never as a thrown error, so the
// screen can always show what happened.
import type { FinalizeRequest, FinalizeResult } from '../bridge/commands';
import {
  invokeCore,
  type Finding,
  type GenerateResult,
  type IssueRequest,
  type JsonRecord,
} from '../bridge/core-commands';
import { invokeCommand } from '../bridge/shell';
import { formatCurrency, formatIsoDate } from '../format';
import { translate } from '../texts/translate';

/** The hand-over record ("quittel-import/1"): an issue request plus where it came from. */
export interface ImportPayload extends IssueRequest {
  schema?: string;
  source?: string;
}

/** One stored archive file: the last path segment and the full path. */
export interface IssuedFile {
  name: string;
  path: string;
}

export type IssueResult =
  | {
      status: 'done';
      number: string;
      invoice: JsonRecord;
      files: IssuedFile[];
      findings: Finding[];
      /** The number shown before issuing, when another workplace took it meanwhile. */
      renumberedFrom?: string;
    }
  | { status: 'invalid'; findings: Finding[] }
  | { status: 'error'; code: string };

/** The back-end steps of issuing; replaced by fakes in tests. */
export interface IssueOperations {
  numberNext(year: string): Promise<string>;
  /** Generates and validates the e-invoice. */
  generate(request: IssueRequest): Promise<GenerateResult>;
  invoiceFinalize(request: FinalizeRequest): Promise<FinalizeResult>;
  /** Optional: prepares what a generation of this request will need (never fails). */
  warmUp?(request: IssueRequest): Promise<void>;
}

/** Generation and validation through `invoice_generate`, answered in one call. */
export function generateThroughBackEnd(request: IssueRequest): Promise<GenerateResult> {
  return invokeCore('invoice_generate', { request });
}

/**
 * Lets the back end prepare the rule files a generation of this request will use (it compiles
 * them once per process), so that issuing does not start with loading them. A generation with a
 * stand-in number does exactly that; its result is not used. Failures are ignored here: issuing
 * meets and reports them again.
 */
export async function warmUpGeneration(request: IssueRequest): Promise<void> {
  try {
    const invoice = isRecord(request.invoice) ? request.invoice : {};
    // The number is only proposed when issuing; any number does for choosing the rule files.
    const number = text(invoice.number).trim() || '1';
    await invokeCore('invoice_generate', {
      request: { ...request, invoice: { ...invoice, number } },
    });
  } catch {
    // Nothing to do: see above.
  }
}

export const backEndOperations: IssueOperations = {
  numberNext: (year) => invokeCommand('number_next', { year }),
  generate: (request) => generateThroughBackEnd(request),
  invoiceFinalize: (request) => invokeCommand('invoice_finalize', { request }),
  warmUp: (request) => warmUpGeneration(request),
};

const isRecord = (value: unknown): value is JsonRecord =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The code of a failure: an error's message, a text as it is, anything else "unknown". */
export function failureCode(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return 'unknown';
}

/** The last segment of a path after "\" or "/". */
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? path;
}

const findingsOf = (result: GenerateResult): Finding[] =>
  Array.isArray(result.findings) ? result.findings : [];

/** How often a proposed number that another workplace took meanwhile is replaced. */
const RENUMBER_ATTEMPTS = 5;

/**
 * Issues the payload's invoice. The year always comes from the issue date; an empty number is
 * replaced by the back end's proposal for that year, a given number is used unchanged (the
 * back end decides at finalisation whether it fits). Nothing is finalised unless generation
 * succeeded with an XML text.
 *
 * Several workplaces share one register in an office: a proposed number may be issued by
 * another workplace between the proposal and the finalisation. The back end then refuses it
 * ("number-sequence"); the next proposal is taken, the e-invoice generated again with it and
 * finalised, and the result names the number first shown (`renumberedFrom`).
 */
export async function issueInvoice(
  payload: IssueRequest,
  operations: IssueOperations = backEndOperations,
): Promise<IssueResult> {
  const invoice: JsonRecord = isRecord(payload.invoice) ? payload.invoice : {};
  const year = text(invoice.issueDate).slice(0, 4);
  const given = text(invoice.number).trim();
  const propose = async (): Promise<string | IssueResult> => {
    let proposed: string;
    try {
      proposed = await operations.numberNext(year);
    } catch (reason) {
      return { status: 'error', code: failureCode(reason) };
    }
    if (typeof proposed !== 'string' || proposed === '')
      return { status: 'error', code: 'number-invalid' };
    return proposed;
  };

  let number = given;
  if (number === '') {
    const proposed = await propose();
    if (typeof proposed !== 'string') return proposed;
    number = proposed;
  }
  const first = number;
  for (let attempt = 1; ; attempt += 1) {
    const result = await issueWithNumber(payload, invoice, number, operations);
    const retry =
      given === '' &&
      attempt < RENUMBER_ATTEMPTS &&
      result.status === 'error' &&
      result.code === 'number-sequence';
    if (!retry) {
      return result.status === 'done' && number !== first
        ? { ...result, renumberedFrom: first }
        : result;
    }
    const proposed = await propose();
    if (typeof proposed !== 'string') return proposed;
    number = proposed;
  }
}

/** Generation, validation and finalisation of the invoice under one number. */
async function issueWithNumber(
  payload: IssueRequest,
  invoice: JsonRecord,
  number: string,
  operations: IssueOperations,
): Promise<IssueResult> {
  try {
    const request: IssueRequest = {
      invoice: { ...invoice, number },
      format: payload.format,
      buyerType: payload.buyerType,
      sellerIsSmallBusiness: payload.sellerIsSmallBusiness,
    };
    if (payload.customerNumber !== undefined) request.customerNumber = payload.customerNumber;
    const generated = await operations.generate(request);
    if (!isRecord(generated)) return { status: 'error', code: 'unknown' };
    const findings = findingsOf(generated);
    if (generated.ok !== true) return { status: 'invalid', findings };
    if (typeof generated.xml !== 'string' || generated.xml === '') {
      return { status: 'error', code: 'finalize-data' };
    }

    const written = isRecord(generated.invoice) ? generated.invoice : request.invoice;
    const buyer = isRecord(written.buyer) ? written.buyer : {};
    const finalizeRequest: FinalizeRequest = {
      number,
      issueDate: text(written.issueDate),
      buyer: text(buyer.name),
      total: text(generated.calculation?.totals?.payable) || '0',
      currency: text(written.currency) || 'EUR',
      format: payload.format,
      xml: generated.xml,
    };
    // The back end answers the PDF already as standard Base64; it is handed on unchanged.
    if (typeof generated.pdf === 'string' && generated.pdf !== '') {
      finalizeRequest.pdfBase64 = generated.pdf;
    }
    const finalized = await operations.invoiceFinalize(finalizeRequest);
    const paths = isRecord(finalized) && Array.isArray(finalized.files) ? finalized.files : [];
    return {
      status: 'done',
      number,
      invoice: written,
      files: paths
        .filter((path): path is string => typeof path === 'string')
        .map((path) => ({ name: fileName(path), path })),
      findings,
    };
  } catch (reason) {
    return { status: 'error', code: failureCode(reason) };
  }
}

/** What the mail hand-off needs of an issued invoice. */
export interface MailFacts {
  number: string;
  /** Issue date as YYYY-MM-DD. */
  issueDate: string;
  /** Amount payable as a decimal text; absent while the totals are not computed. */
  payable?: string;
  currency?: string;
  seller: string;
}

/** Subject and body of the cover mail, from the catalogue texts. */
export function mailTexts(facts: MailFacts): { subject: string; body: string } {
  const amount =
    facts.payable === undefined || facts.payable === ''
      ? ''
      : formatCurrency(facts.payable, facts.currency || 'EUR');
  return {
    subject: translate('flow.mail.subject', { number: facts.number }),
    body: translate('flow.mail.body', {
      number: facts.number,
      date: formatIsoDate(facts.issueDate),
      amount,
      seller: facts.seller,
    }),
  };
}
