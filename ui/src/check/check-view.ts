// What the check screen shows for a result: pure, so that every text and colour choice is
// testable without rendering.
import { formatCurrency, formatIsoDate } from '../format';
import { reasonText, translate, translateOptional } from '../texts/translate';
import type { CheckResult, Finding } from './check-result';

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
}

export interface FindingRow {
  badge: string;
  color: BadgeColor;
  text: string;
  detail: string;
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

function findingRow(finding: Finding): FindingRow {
  const warning = finding.severity === 'warning';
  const fields = finding.fields.length > 0 ? ` (${finding.fields.join(', ')})` : '';
  return {
    badge: translate(warning ? 'flow.warning' : 'flow.error'),
    color: warning ? 'warning' : 'danger',
    text: `${finding.message}${fields}`,
    detail: finding.location ? `${finding.ruleId} · ${finding.location}` : finding.ruleId,
  };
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
    steps: report.steps.map((step) =>
      step.skipped
        ? { badge: translate('check.step.skipped'), color: 'informative', name: step.name }
        : step.passed
          ? { badge: translate('check.step.ok'), color: 'success', name: step.name }
          : { badge: translate('check.step.bad'), color: 'danger', name: step.name },
    ),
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
