import {
  Badge,
  Button,
  Field,
  Input,
  makeStyles,
  Spinner,
  tokens,
} from '@fluentui/react-components';
import { useCallback, useEffect, useState } from 'react';
import { invokeCore, type OfficeInfo } from '../bridge/core-commands';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import { errorText, rejectionText, translate } from '../texts/translate';

const useStyles = makeStyles({
  facts: { display: 'grid', gridTemplateColumns: 'max-content 1fr', gap: '4px 16px', margin: 0 },
  term: { color: tokens.colorNeutralForeground3 },
  value: { margin: 0 },
});

/** The back-end steps of the card; replaced by fakes in tests. */
export interface OfficeOperations {
  info(): Promise<OfficeInfo>;
  connect(database: string): Promise<OfficeInfo>;
  disconnect(): Promise<OfficeInfo>;
}

export const officeOperations: OfficeOperations = {
  info: () => invokeCore('office_info', {}),
  connect: (database) => invokeCore('office_connect', { database }),
  disconnect: () => invokeCore('office_disconnect', {}),
};

/**
 * "Mehrplatz": the office server this workplace works on, the state of the connection and the
 * register's owner; joining an office by its connection string and going back to the single
 * workplace. No password is ever entered here.
 */
export function OfficeCard({ operations = officeOperations }: { operations?: OfficeOperations }) {
  const styles = useStyles();
  const common = useCommonStyles();
  const [info, setInfo] = useState<OfficeInfo | undefined>();
  const [database, setDatabase] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | undefined>();

  const run = useCallback(async (step: () => Promise<OfficeInfo>) => {
    setBusy(true);
    setError(undefined);
    try {
      setInfo(await step());
    } catch (reason) {
      setError(rejectionText(reason));
    } finally {
      setBusy(false);
    }
  }, []);

  useEffect(() => {
    void run(() => operations.info());
  }, [operations, run]);

  const office = info?.mode === 'office';
  return (
    <SectionCard label={translate('office.title')} labelId="office-title">
      <p className={common.intro}>{translate('office.intro')}</p>
      {info && !office ? <p className={styles.value}>{translate('office.single')}</p> : null}
      {office ? (
        <dl className={styles.facts} data-testid="office-facts">
          <dt className={styles.term}>{translate('office.state')}</dt>
          <dd className={styles.value}>
            {info.connected ? (
              <Badge appearance="tint" color="success">
                {translate('office.connected')}
              </Badge>
            ) : (
              <Badge appearance="tint" color="danger">
                {translate('office.disconnected')}
              </Badge>
            )}
          </dd>
          {info.server ? (
            <>
              <dt className={styles.term}>{translate('office.server')}</dt>
              <dd className={`${common.mono} ${styles.value}`}>{info.server}</dd>
            </>
          ) : null}
          {info.owner ? (
            <>
              <dt className={styles.term}>{translate('office.owner')}</dt>
              <dd className={styles.value}>{info.owner}</dd>
            </>
          ) : null}
        </dl>
      ) : null}
      {office && !info.connected && info.error ? (
        <Notice intent="error">{errorText(info.error)}</Notice>
      ) : null}
      {office && info.fromEnvironment ? (
        <Notice intent="info">{translate('office.fromEnvironment')}</Notice>
      ) : null}
      {error ? <Notice intent="error">{error}</Notice> : null}
      {info && !info.fromEnvironment ? (
        <>
          {!office || !info.connected ? (
            <Field label={translate('office.database')} hint={translate('office.noPassword')}>
              <Input
                value={database}
                onChange={(_, data) => setDatabase(data.value)}
                data-testid="office-database"
              />
            </Field>
          ) : null}
          <div className={common.row}>
            {!office || !info.connected ? (
              <Button
                appearance="primary"
                disabled={busy || database.trim() === ''}
                onClick={() => void run(() => operations.connect(database.trim()))}
              >
                {translate('office.connect')}
              </Button>
            ) : null}
            {office && !info.connected ? (
              <Button disabled={busy} onClick={() => void run(() => operations.info())}>
                {translate('office.retry')}
              </Button>
            ) : null}
            {office ? (
              <Button disabled={busy} onClick={() => void run(() => operations.disconnect())}>
                {translate('office.disconnect')}
              </Button>
            ) : null}
            {busy ? <Spinner size="tiny" label={translate('office.working')} /> : null}
          </div>
        </>
      ) : null}
    </SectionCard>
  );
}
