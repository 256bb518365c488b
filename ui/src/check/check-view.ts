// What the check screen shows for a result: pure, so that every text and colour choice is
// testable without rendering.
import { formatCurrency, formatIsoDate } from '../format';
import { reasonText, translate, translateOptional } from '../texts/translate';
import type { CheckResult, Finding, TotalComparison } from './check-result';

export type BarIntent = 'success' | 'warning' | 'error';
export type BadgeColor = 'informative' | 'success' | 'danger' | 'warning';

export interface SummaryRow {
  label: string;
  value: string;
  strong?: boolean;
}

export interface StepRow {
  badge: string;
  color: BadgeColor;
  name: string;
  /** Fields the step could not check, as a short note. */
  note?: string;
}

export interface FindingRow {
  badge: string;
  color: BadgeColor;
  /** The affected field in words, read first. */
  field?: string;
  /** The German message. */
  text: string;
  /** The rule, in words: "Regel BR-CO-16". */
  detail: string;
  /** For experts, behind an expandable line: the rule's own text and the XPath location. */
  expert?: { official?: string; location?: string };
}

export type CheckView =
  | { kind: 'message'; title: string; text: string }
  | {
      kind: 'report';
      verdict: { intent: BarIntent; title: string; text: string };
      summary?: SummaryRow[];
      steps: StepRow[];
      findings?: { title: string; rows: FindingRow[] };
    };

const blocking = (finding: Finding): boolean =>
  finding.severity === 'error' || finding.severity === 'fatal';

const orDash = (value: string): string => (value === '' ? '–' : value);

const levelRank: Record<string, number> = { information: 0, warning: 1, error: 2, fatal: 3 };

/** The note for a finding whose level the official validation scenario changed. */
function levelNote(finding: Finding): string | undefined {
  const official = finding.officialFlag;
  if (official === undefined || official === finding.severity) return undefined;
  const lowered = (levelRank[finding.severity] ?? 2) < (levelRank[official] ?? 2);
  return translate(lowered ? 'check.finding.lowered' : 'check.finding.raised');
}

// German first: the field in words and the message; the rule's own text and the XPath only
// behind the expert line. A level the official scenario changed is said beside the rule.
function findingRow(finding: Finding): FindingRow {
  const warning = finding.severity === 'warning';
  const fields =
    !finding.field && finding.fields.length > 0 ? ` (${finding.fields.join(', ')})` : '';
  const note = levelNote(finding);
  const rule = translate('check.rule', { id: finding.ruleId });
  const row: FindingRow = {
    badge: translate(warning ? 'flow.warning' : 'flow.error'),
    color: warning ? 'warning' : 'danger',
    text: `${finding.message}${fields}`,
    detail: note ? `${rule} · ${note}` : rule,
  };
  if (finding.field) row.field = finding.field;
  if (finding.officialMessage || finding.location) {
    row.expert = {};
    if (finding.officialMessage) row.expert.official = finding.officialMessage;
    if (finding.location) row.expert.location = finding.location;
  }
  return row;
}

/** The view of a check result for the file `fileName`. */
export function checkView(fileName: string, result: CheckResult): CheckView {
  const report = result.report;
  if (!report) {
    return { kind: 'message', title: fileName, text: result.message ?? '' };
  }
  const verdict = result.ok
    ? {
        intent: (report.findings.some((f) => f.severity === 'warning')
          ? 'warning'
          : 'success') as BarIntent,
        title: translate('check.result.ok'),
        text: translate('check.result.okText', { format: report.formatName }),
      }
    : {
        intent: 'error' as BarIntent,
        title: translate('check.result.bad'),
        text: translate('check.result.badText', {
          count: report.findings.filter(blocking).length,
        }),
      };
  const view: CheckView = {
    kind: 'report',
    verdict,
    steps: report.steps.map((step) => {
      const row: StepRow = step.skipped
        ? { badge: translate('check.step.skipped'), color: 'informative', name: step.name }
        : step.passed
          ? { badge: translate('check.step.ok'), color: 'success', name: step.name }
          : step.warningsOnly
            ? { badge: translate('flow.warning'), color: 'warning', name: step.name }
            : { badge: translate('check.step.bad'), color: 'danger', name: step.name };
      if (step.notChecked) {
        row.note = translate('check.step.notChecked', { fields: step.notChecked.join(', ') });
      }
      return row;
    }),
  };
  const summary = result.summary;
  if (summary) {
    const file = result.fromPdf
      ? `${fileName} (${translate('check.fromPdf', { name: result.xmlName })})`
      : fileName;
    view.summary = [
      { label: translate('check.file'), value: file },
      { label: translate('check.number'), value: orDash(summary.number) },
      {
        label: translate('check.date'),
        value: summary.issueDate === '' ? '–' : formatIsoDate(summary.issueDate),
      },
      { label: translate('check.seller'), value: orDash(summary.seller) },
      { label: translate('check.buyer'), value: orDash(summary.buyer) },
      { label: translate('check.lines'), value: String(summary.lines) },
    ];
    if (summary.payable !== undefined) {
      view.summary.push({
        label: translate('check.payable'),
        value: formatCurrency(summary.payable, summary.currency || 'EUR'),
        strong: true,
      });
    }
  }
  if (report.findings.length > 0) {
    view.findings = {
      title: translate('check.findings', { count: report.findings.length }),
      rows: report.findings.map(findingRow),
    };
  }
  return view;
}

/** The result that stands for a check that threw: `check.failed` with the error's text. */
export function failedResult(reason: unknown): CheckResult {
  return {
    ok: false,
    xmlName: '',
    fromPdf: false,
    message: translate('check.failed', { reason: reasonText(reason) }),
  };
}

export interface TotalsView {
  note: string;
  intent: BarIntent;
  rows: { label: string; stated: string; computed: string; badge: string; color: BadgeColor }[];
}

/** The table of stated against computed totals beside the view. */
export function totalsView(rows: TotalComparison[], currency: string): TotalsView {
  const differing = rows.filter((row) => row.differs).length;
  return {
    note:
      differing === 0
        ? translate('check.totals.allSame')
        : translate('check.totals.someDiffer', { count: differing }),
    intent: differing === 0 ? 'success' : 'warning',
    rows: rows.map((row) => ({
      label: `${row.label} (${row.term})`,
      stated:
        row.stated === undefined
          ? translate('check.totals.missing')
          : formatCurrency(row.stated, currency || 'EUR'),
      computed: formatCurrency(row.computed, currency || 'EUR'),
      badge: row.differs
        ? translate('check.totals.differs')
        : row.stated === undefined
          ? '–'
          : translate('check.totals.same'),
      color: row.differs ? 'danger' : 'success',
    })),
  };
}
