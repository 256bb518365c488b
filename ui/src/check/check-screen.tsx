import { Badge, makeStyles, MessageBarTitle, tokens } from '@fluentui/react-components';
import { useRef, useState } from 'react';
import { FileDropZone } from '../components/file-drop-zone';
import { Notice, ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import { pageTransform } from '../schematron/page-transform';
import { translate } from '../texts/translate';
import { checkFile, type CheckResult } from './check-result';
import { checkView, failedResult } from './check-view';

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
});

/** Checks a received e-invoice (XML or hybrid PDF); the file is neither changed nor stored. */
export function CheckScreen() {
  const common = useCommonStyles();
  const styles = useStyles();
  const [busy, setBusy] = useState(false);
  const [checked, setChecked] = useState<{ name: string; result: CheckResult } | undefined>();
  const running = useRef(false);

  const onFile = async (file: File) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setChecked(undefined);
    let result: CheckResult;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      result = await checkFile(file.name, bytes, pageTransform);
    } catch (error) {
      result = failedResult(error);
    }
    setChecked({ name: file.name, result });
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
                      <p className={styles.findingText}>{row.text}</p>
                      <p className={styles.detail}>{row.detail}</p>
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
