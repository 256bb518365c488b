// The Schematron round trip of the validating back-end commands. The back end never runs the
// compiled stylesheets itself: it answers {pending: {xml, sha256, stylesheets}}, the page
// applies each stylesheet to exactly that XML and calls again with the reports, keyed by the
// stylesheet path and tagged with the digest of the XML they belong to.

/** What the back end asks for: the XML text, its digest and the stylesheets to apply. */
export interface PendingRecord {
  xml: string;
  sha256: string;
  stylesheets: string[];
}

/** One stylesheet's report for the XML with the given digest. */
export interface SchematronResult {
  sha256: string;
  svrl: string;
}

export type SchematronResults = Record<string, SchematronResult>;

/** Applies the stylesheet at `path` to `xml` and resolves with the serialized SVRL report. */
export type Transform = (path: string, xml: string) => Promise<string>;

/** One call of the command, with the reports gathered so far (none on the first call). */
export type ProtocolCall = (results: SchematronResults | undefined) => Promise<unknown>;

/** Error codes of the round trip itself (the command's own codes pass through unchanged). */
export const PENDING_INVALID = 'validation-pending';
export const PENDING_LOOP = 'validation-loop';
export const STYLESHEET_FAILED = 'validation-stylesheet';

/**
 * The pending record of an answer, `undefined` for any other answer (that is the command's
 * result). An answer that has a `pending` member of the wrong shape is refused: handing it on
 * as a result would show a broken record as if the check had run.
 */
export function pendingOf(answer: unknown): PendingRecord | undefined {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return undefined;
  if (!Object.prototype.hasOwnProperty.call(answer, 'pending')) return undefined;
  const pending = (answer as { pending: unknown }).pending;
  if (typeof pending !== 'object' || pending === null) throw PENDING_INVALID;
  const { xml, sha256, stylesheets } = pending as Record<string, unknown>;
  if (
    typeof xml !== 'string' ||
    typeof sha256 !== 'string' ||
    !/^[0-9a-fA-F]{64}$/.test(sha256) ||
    !Array.isArray(stylesheets) ||
    stylesheets.length === 0 ||
    !stylesheets.every((path) => typeof path === 'string' && path !== '')
  ) {
    throw PENDING_INVALID;
  }
  return { xml, sha256: sha256.toLowerCase(), stylesheets: [...new Set(stylesheets as string[])] };
}

/**
 * Runs a validating command to its result. Reports are computed once per stylesheet and XML
 * digest; when the back end asks again for another digest (its XML changed between calls)
 * only the reports for the new digest are computed and sent, never stale ones. If it asks for
 * the same digest again although every report was sent, it did not accept them and the loop
 * ends with `PENDING_LOOP` instead of running forever. A failed transform rejects with
 * `STYLESHEET_FAILED` unless it rejected with an error code; the command's own rejections
 * pass through unchanged.
 */
export async function runWithSchematron(
  call: ProtocolCall,
  transform: Transform,
  maxRounds = 4,
): Promise<unknown> {
  const computed = new Map<string, SchematronResults>();
  let answer = await call(undefined);
  for (let round = 0; ; round += 1) {
    const pending = pendingOf(answer);
    if (!pending) return answer;
    const known = computed.get(pending.sha256) ?? {};
    const missing = pending.stylesheets.filter(
      (path) => !Object.prototype.hasOwnProperty.call(known, path),
    );
    if (round >= maxRounds || (round > 0 && missing.length === 0)) throw PENDING_LOOP;
    for (const path of missing) {
      let svrl: string;
      try {
        svrl = await transform(path, pending.xml);
      } catch (error) {
        // Codes (a rule pack file that is missing or changed) reach the user as they are.
        if (typeof error === 'string') throw error;
        console.error(`Schematron ${path}:`, error);
        throw STYLESHEET_FAILED;
      }
      if (typeof svrl !== 'string') throw STYLESHEET_FAILED;
      known[path] = { sha256: pending.sha256, svrl };
    }
    computed.set(pending.sha256, known);
    const results: SchematronResults = {};
    for (const path of pending.stylesheets) {
      const result = known[path];
      if (result) results[path] = result;
    }
    answer = await call(results);
  }
}
