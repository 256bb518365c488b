import {
  Accordion,
  AccordionHeader,
  AccordionItem,
  AccordionPanel,
  makeStyles,
  tokens,
} from '@fluentui/react-components';
import { useEffect, useState } from 'react';
import { appInfo, rulepackManifest } from '../bridge/operations';
import { ScreenHeading, SectionCard } from '../components/common';
import { textLines, translate } from '../texts/translate';

const useStyles = makeStyles({
  root: { maxWidth: '900px', display: 'flex', flexDirection: 'column', gap: '18px' },
  steps: {
    margin: 0,
    paddingLeft: '22px',
    display: 'flex',
    flexDirection: 'column',
    gap: '8px',
    lineHeight: '22px',
  },
  answer: { margin: '0 0 8px', lineHeight: '22px', color: tokens.colorNeutralForeground2 },
  info: { display: 'grid', gridTemplateColumns: 'max-content 1fr', gap: '8px 24px', margin: 0 },
  term: { color: tokens.colorNeutralForeground3 },
  value: { margin: 0, fontWeight: 600 },
});

const QUESTIONS = ['1', '3', '4', '5', '6', '7', '8'];
const CONTACT_MAIL = 'support@quittel.de';
const CONTACT_WEB = 'www.quittel.de';

/** "Regelpaket" value: version and formats from the manifest text, "–" when unreadable. */
export function rulePackSummary(manifestText: string | undefined): string {
  if (manifestText === undefined) return '–';
  let manifest: unknown;
  try {
    manifest = JSON.parse(manifestText);
  } catch {
    return '–';
  }
  if (typeof manifest !== 'object' || manifest === null || Array.isArray(manifest)) return '–';
  const record = manifest as { version?: unknown; formats?: unknown };
  const version =
    typeof record.version === 'string' && record.version !== '' ? record.version : '–';
  const formats = Array.isArray(record.formats) ? record.formats : [];
  const names = formats
    .filter(
      (format): format is { id?: unknown; version?: unknown } =>
        typeof format === 'object' && format !== null,
    )
    .map((format) =>
      `${format.id === 'xrechnung' ? 'XRechnung' : 'ZUGFeRD'} ${String(format.version ?? '')}`.trim(),
    );
  return `${version} (${names.join(', ')})`;
}

export function HelpScreen() {
  const styles = useStyles();
  const [version, setVersion] = useState<string | undefined>();
  const [manifest, setManifest] = useState<string | undefined>();

  useEffect(() => {
    let live = true;
    appInfo()
      .then((info) => live && setVersion(info?.appVersion))
      .catch(() => undefined);
    rulepackManifest()
      .then((text) => live && setManifest(text))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className={styles.root}>
      <ScreenHeading>{translate('nav.help')}</ScreenHeading>
      <SectionCard label={translate('help.start.title')} labelId="help-start">
        <ol className={styles.steps}>
          {['1', '2', '3', '4'].map((step) => (
            <li key={step}>{translate(`help.start.${step}`)}</li>
          ))}
        </ol>
      </SectionCard>
      <SectionCard label={translate('help.faq.title')} labelId="help-faq">
        <Accordion multiple collapsible>
          {QUESTIONS.map((n) => (
            <AccordionItem key={n} value={n}>
              <AccordionHeader>{translate(`help.q.${n}`)}</AccordionHeader>
              <AccordionPanel>
                {textLines(translate(`help.a.${n}`)).map((line, index) => (
                  <p key={index} className={styles.answer}>
                    {line}
                  </p>
                ))}
              </AccordionPanel>
            </AccordionItem>
          ))}
        </Accordion>
      </SectionCard>
      <SectionCard label={translate('help.info.title')} labelId="help-info">
        <dl className={styles.info}>
          <dt className={styles.term}>{translate('start.version')}</dt>
          <dd className={styles.value} data-testid="help-version">
            {version ?? '–'}
          </dd>
          <dt className={styles.term}>{translate('help.info.rules')}</dt>
          <dd className={styles.value} data-testid="help-rules">
            {rulePackSummary(manifest)}
          </dd>
          <dt className={styles.term}>{translate('help.info.contact')}</dt>
          <dd className={styles.value}>
            {CONTACT_MAIL} · {CONTACT_WEB}
          </dd>
        </dl>
      </SectionCard>
    </div>
  );
}
