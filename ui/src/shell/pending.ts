// Turning a pending hand-over text into the open document of the new-invoice screen.
import { invokeCore } from '../bridge/core-commands';
import { rejectionCode } from '../texts/translate';

export type OpenDocument =
  | { kind: 'document'; document: Record<string, unknown> }
  | { kind: 'form'; ok: true; payload: Record<string, unknown> }
  | { kind: 'form'; ok: false; code: string }
  | { kind: 'error'; code: string };

/**
 * The open document after the user navigates to `next`. An issued document is finished:
 * going to the new-invoice screen (navigation, start screen) starts the next invoice instead
 * of showing the old result again. Any other document is kept on every screen.
 */
export function documentAfterNavigation(
  next: string,
  open: OpenDocument | undefined,
  issued: OpenDocument | undefined,
): OpenDocument | undefined {
  return next === 'newInvoice' && open !== undefined && open === issued ? undefined : open;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * Reads a handed-over text: not JSON → error "json"; a source document → kind document
 * (validated by the document reader when the review opens it); anything else → a payload
 * parse with "schema" as the failure code.
 */
export function readPendingPayload(text: string): OpenDocument {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { kind: 'error', code: 'json' };
  }
  if (isObject(value) && value.schema === 'quittel-document/1') {
    return { kind: 'document', document: value };
  }
  if (isObject(value) && value.schema === 'quittel-import/1' && value.invoice !== undefined) {
    return { kind: 'form', ok: true, payload: value };
  }
  return { kind: 'form', ok: false, code: 'schema' };
}

/**
 * A handed-over source document is checked by the back end's document parser before the review
 * opens it; an invalid one becomes an error with the first finding's message as its code.
 */
export async function checkedPendingDocument(
  opened: OpenDocument,
  parse: (json: unknown) => Promise<unknown> = (json) => invokeCore('document_parse', { json }),
): Promise<OpenDocument> {
  if (opened.kind !== 'document') return opened;
  try {
    const result = (await parse(opened.document)) as
      { ok: true; value: Record<string, unknown> } | { ok: false; error: { message?: string }[] };
    if (result.ok) return { kind: 'document', document: result.value };
    return { kind: 'error', code: result.error[0]?.message || 'document' };
  } catch (reason) {
    return { kind: 'error', code: rejectionCode(reason) };
  }
}
