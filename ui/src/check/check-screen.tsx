import {
  Badge,
  Button,
  makeStyles,
  MessageBarTitle,
  Spinner,
  tokens,
} from '@fluentui/react-components';
import { useRef, useState } from 'react';
import { FileDropZone } from '../components/file-drop-zone';
import { Notice, ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import { reasonText, translate } from '../texts/translate';
import { checkFile, viewFile, type CheckResult, type InvoiceView } from './check-result';
import { checkView, failedResult, totalsView } from './check-view';

const useStyles = makeStyles({
  pairs: {
    display: 'grid',
    gridTemplateColumns: 'max-content 1fr',
    columnGap: '24px',
    rowGap: '6px',
    margin: 0,
  },
  term: { color: tokens.colorNeutralForeground3 },
  value: { margin: 0, wordBreak: 'break-word' },
  rows: {
    margin: 0,
    padding: 0,
    listStyle: 'none',
    display: 'flex',
    flexDirection: 'column',
    gap: '8px',
  },
  row: { display: 'flex', alignItems: 'baseline', gap: '10px' },
  badge: { flexShrink: 0 },
  // Messages and XPath locations can be long unbroken runs: wrap them inside the card.
  findingBody: { minWidth: 0, overflowWrap: 'anywhere' },
  findingText: { margin: 0 },
  detail: { margin: '2px 0 0 0', fontSize: '12px', color: tokens.colorNeutralForeground3 },
  field: { fontWeight: tokens.fontWeightSemibold },
  expert: { margin: '2px 0 0 0', fontSize: '12px', color: tokens.colorNeutralForeground3 },
  expertSummary: { cursor: 'pointer' },
  expertText: { margin: '2px 0 0 12px' },
  actions: { display: 'flex', gap: '8px', flexWrap: 'wrap', alignItems: 'center' },
  viewGrid: {
    display: 'grid',
    gridTemplateColumns: 'minmax(0, 3fr) minmax(260px, 2fr)',
    gap: '16px',
    alignItems: 'start',
  },
  pages: { display: 'flex', flexDirection: 'column', gap: '12px' },
  page: {
    width: '100%',
    height: 'auto',
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    boxShadow: tokens.shadow4,
    backgroundColor: '#fff',
  },
  totals: { width: '100%', borderCollapse: 'collapse', fontSize: '13px' },
  totalsCell: {
    padding: '4px 6px',
    borderBottom: `1px solid ${tokens.colorNeutralStroke2}`,
    textAlign: 'left',
    verticalAlign: 'top',
  },
  amount: { textAlign: 'right', whiteSpace: 'nowrap' },
});

// Saves bytes under a name through the browser's download.
function saveBytes(base64: string, name: string) {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/** Checks a received e-invoice (XML or hybrid PDF); the file is neither changed nor stored. */
export function CheckScreen() {
  const common = useCommonStyles();
  const styles = useStyles();
  const [busy, setBusy] = useState(false);
  const [checked, setChecked] = useState<
    { name: string; result: CheckResult; bytes: Uint8Array } | undefined
  >();
  const [viewing, setViewing] = useState<
    | { state: 'busy' }
    | { state: 'shown'; view: InvoiceView }
    | { state: 'failed'; reason: string }
    | undefined
  >();
  const running = useRef(false);

  // Draws the checked file as pages; `save` then hands the PDF to the browser's download.
  const loadView = async (save: boolean) => {
    if (!checked) return;
    let view = viewing?.state === 'shown' ? viewing.view : undefined;
    if (!view) {
      setViewing({ state: 'busy' });
      try {
        view = await viewFile(checked.name, checked.bytes);
      } catch (error) {
        setViewing({ state: 'failed', reason: reasonText(error) });
        return;
      }
    }
    setViewing({ state: 'shown', view });
    if (save) saveBytes(view.pdf, view.pdfName);
  };

  const onFile = async (file: File) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setChecked(undefined);
    setViewing(undefined);
    let result: CheckResult;
    let bytes = new Uint8Array();
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
      result = await checkFile(file.name, bytes);
    } catch (error) {
      result = failedResult(error);
    }
    setChecked({ name: file.name, result, bytes });
    running.current = false;
    setBusy(false);
  };

  const view = checked ? checkView(checked.name, checked.result) : undefined;
  return (
    <div className={common.screen}>
      <ScreenHeading>{translate('nav.check')}</ScreenHeading>
      <p className={common.intro}>{translate('check.intro')}</p>
      <SectionCard>
        <FileDropZone
          label={translate('check.pick')}
          accept=".xml,.pdf"
          hint={translate('check.dropHint')}
          busy={busy}
          onFile={(file) => void onFile(file)}
        />
      </SectionCard>
      {view?.kind === 'message' ? (
        <Notice intent="error">
          <MessageBarTitle>{view.title}</MessageBarTitle> {view.text}
        </Notice>
      ) : null}
      {view?.kind === 'report' ? (
        <>
          <Notice intent={view.verdict.intent}>
            <MessageBarTitle>{view.verdict.title}</MessageBarTitle> {view.verdict.text}
          </Notice>
          {view.summary ? (
            <SectionCard label={translate('check.summary')} labelId="check-summary">
              <dl className={styles.pairs}>
                {view.summary.map((row) => (
                  <div key={row.label} style={{ display: 'contents' }}>
                    <dt className={styles.term}>{row.label}</dt>
                    <dd className={styles.value}>
                      {row.strong ? <strong>{row.value}</strong> : row.value}
                    </dd>
                  </div>
                ))}
              </dl>
            </SectionCard>
          ) : null}
          {view.summary ? (
            <div className={styles.actions}>
              <Button
                appearance="primary"
                disabled={viewing?.state === 'busy'}
                onClick={() => void loadView(false)}
              >
                {translate('check.view')}
              </Button>
              <Button disabled={viewing?.state === 'busy'} onClick={() => void loadView(true)}>
                {translate('check.save')}
              </Button>
              {viewing?.state === 'busy' ? (
                <Spinner size="tiny" label={translate('check.viewLoading')} />
              ) : null}
            </div>
          ) : null}
          {viewing?.state === 'failed' ? (
            <Notice intent="error">
              {translate('check.viewFailed', { reason: viewing.reason })}
            </Notice>
          ) : null}
          {viewing?.state === 'shown' ? (
            <InvoicePages
              view={viewing.view}
              currency={checked?.result.summary?.currency ?? 'EUR'}
              styles={styles}
            />
          ) : null}
          <SectionCard label={translate('check.steps')} labelId="check-steps">
            <ul className={styles.rows} aria-labelledby="check-steps">
              {view.steps.map((step, index) => (
                <li key={index} className={styles.row}>
                  <Badge className={styles.badge} appearance="tint" color={step.color}>
                    {step.badge}
                  </Badge>
                  <span>
                    {step.name}
                    {step.note ? <span className={common.small}> – {step.note}</span> : null}
                  </span>
                </li>
              ))}
            </ul>
            <p className={common.small}>{translate('check.pdfaNote')}</p>
          </SectionCard>
          {view.findings ? (
            <SectionCard label={view.findings.title} labelId="check-findings">
              <ul className={styles.rows} aria-labelledby="check-findings">
                {view.findings.rows.map((row, index) => (
                  <li key={index} className={styles.row}>
                    <Badge className={styles.badge} appearance="tint" color={row.color}>
                      {row.badge}
                    </Badge>
                    <div className={styles.findingBody}>
                      {row.field ? <p className={styles.field}>{row.field}</p> : null}
                      <p className={styles.findingText}>{row.text}</p>
                      <p className={styles.detail}>{row.detail}</p>
                      {row.expert ? (
                        <details className={styles.expert}>
                          <summary className={styles.expertSummary}>
                            {translate('check.details')}
                          </summary>
                          {row.expert.official ? (
                            <p className={styles.expertText}>
                              {translate('check.official')}: {row.expert.official}
                            </p>
                          ) : null}
                          {row.expert.location ? (
                            <p className={styles.expertText}>
                              {translate('check.location')}: {row.expert.location}
                            </p>
                          ) : null}
                        </details>
                      ) : null}
                    </div>
                  </li>
                ))}
              </ul>
            </SectionCard>
          ) : null}
        </>
      ) : null}
    </div>
  );
}

/** The drawn invoice as page images, with the stated against computed totals beside it. */
function InvoicePages({
  view,
  currency,
  styles,
}: {
  view: InvoiceView;
  currency: string;
  styles: ReturnType<typeof useStyles>;
}) {
  const totals = totalsView(view.totals, currency);
  return (
    <SectionCard label={translate('check.viewTitle')} labelId="check-view">
      <p>{translate('check.viewNote')}</p>
      {view.pagesNote ? <Notice intent="info">{view.pagesNote}</Notice> : null}
      <div className={styles.viewGrid}>
        <div className={styles.pages}>
          {view.pages.map((png, index) => (
            <img
              key={index}
              className={styles.page}
              src={`data:image/png;base64,${png}`}
              alt={`${translate('check.viewTitle')} ${index + 1}`}
            />
          ))}
        </div>
        <div>
          <h3>{translate('check.totals')}</h3>
          <Notice intent={totals.intent}>{totals.note}</Notice>
          <table className={styles.totals}>
            <thead>
              <tr>
                <th className={styles.totalsCell}>{translate('check.totals.term')}</th>
                <th className={`${styles.totalsCell} ${styles.amount}`}>
                  {translate('check.totals.stated')}
                </th>
                <th className={`${styles.totalsCell} ${styles.amount}`}>
                  {translate('check.totals.computed')}
                </th>
                <th className={styles.totalsCell} />
              </tr>
            </thead>
            <tbody>
              {totals.rows.map((row) => (
                <tr key={row.label}>
                  <td className={styles.totalsCell}>{row.label}</td>
                  <td className={`${styles.totalsCell} ${styles.amount}`}>{row.stated}</td>
                  <td className={`${styles.totalsCell} ${styles.amount}`}>{row.computed}</td>
                  <td className={styles.totalsCell}>
                    <Badge appearance="tint" color={row.color}>
                      {row.badge}
                    </Badge>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </div>
    </SectionCard>
  );
}
