import { Badge, Button, makeStyles, Spinner, tokens } from '@fluentui/react-components';
import { useCallback, useEffect, useId, useState } from 'react';
import type { ArchiveDirInfo, ArchiveMoveResult } from '../bridge/commands';
import {
  archiveDirChoose,
  archiveDirInfo,
  archiveDirReset,
  archiveReveal,
} from '../bridge/operations';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import { rejectionCode, rejectionText, translate } from '../texts/translate';

const useStyles = makeStyles({
  compact: { padding: '14px 16px', gap: '10px' },
  pathRow: { display: 'flex', gap: '8px', alignItems: 'center', flexWrap: 'wrap' },
  path: { flexGrow: 1, margin: 0 },
  currentLabel: { fontSize: '13px', color: tokens.colorNeutralForeground3, margin: 0 },
});

/** Where issued invoices are stored, with moving to another folder and back to the default. */
export function ArchiveFolderCard({ compact = false }: { compact?: boolean }) {
  const styles = useStyles();
  const common = useCommonStyles();
  const [info, setInfo] = useState<ArchiveDirInfo | undefined>();
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [moved, setMoved] = useState<ArchiveMoveResult | undefined>();
  const [error, setError] = useState<string | undefined>();
  const [notYet, setNotYet] = useState(false);
  // The card can be shown twice at once (settings, and the issuing screen kept in the background).
  const currentId = `${useId()}-current`;

  const load = useCallback(async () => {
    try {
      setInfo(await archiveDirInfo());
    } catch (reason) {
      setError(rejectionText(reason));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  if (!info) return error ? <Notice intent="error">{error}</Notice> : null;

  // The folder is created with the first invoice; until then there is nothing to show, and the
  // back end refuses a path that does not resolve. Other failures are not reported here.
  const open = async (path: string): Promise<void> => {
    setNotYet(false);
    try {
      await archiveReveal(path);
    } catch (reason) {
      if (rejectionCode(reason) === 'archive-path') setNotYet(true);
    }
  };

  const move = async (run: () => Promise<ArchiveMoveResult | null>): Promise<void> => {
    setBusy(true);
    setMoved(undefined);
    setError(undefined);
    try {
      const result = await run();
      if (result) setMoved(result);
    } catch (reason) {
      setError(rejectionText(reason));
    } finally {
      setBusy(false);
      setConfirming(false);
      await load();
    }
  };

  return (
    <SectionCard
      label={translate(compact ? 'archiveDir.titleInline' : 'archiveDir.title')}
      labelId={`${currentId}-title`}
      className={compact ? styles.compact : undefined}
    >
      <p className={compact ? common.small : common.intro}>
        {translate(compact ? 'archiveDir.introInline' : 'archiveDir.intro')}
      </p>
      <div>
        <p className={styles.currentLabel} id={currentId}>
          {translate('archiveDir.current')}
        </p>
        <div className={styles.pathRow}>
          <p
            className={`${common.mono} ${styles.path}`}
            role="group"
            aria-labelledby={currentId}
            data-testid="archive-dir-path"
          >
            {info.path}
          </p>
          {info.isDefault ? (
            <Badge appearance="tint" color="informative">
              {translate('archiveDir.isDefault')}
            </Badge>
          ) : null}
          {info.fixed ? (
            <Badge appearance="filled" color="warning">
              {translate('archiveDir.fixedBadge')}
            </Badge>
          ) : null}
        </div>
      </div>
      {info.fixed ? (
        <Notice intent="info">{translate('archiveDir.fixed')}</Notice>
      ) : confirming ? (
        <>
          <Notice intent="info">{translate('archiveDir.confirm')}</Notice>
          <div className={common.row}>
            <Button
              appearance="primary"
              disabled={busy}
              onClick={() => void move(archiveDirChoose)}
            >
              {translate('archiveDir.pick')}
            </Button>
            <Button disabled={busy} onClick={() => setConfirming(false)}>
              {translate('archiveDir.cancel')}
            </Button>
            {busy ? <Spinner size="tiny" label={translate('archiveDir.working')} /> : null}
          </div>
        </>
      ) : (
        <div className={common.row}>
          <Button appearance="primary" disabled={busy} onClick={() => setConfirming(true)}>
            {translate('archiveDir.change')}
          </Button>
          {!info.isDefault ? (
            <Button disabled={busy} onClick={() => void move(archiveDirReset)}>
              {translate('archiveDir.reset')}
            </Button>
          ) : null}
          <Button disabled={busy} onClick={() => void open(info.path)}>
            {translate('archiveDir.open')}
          </Button>
          {busy ? <Spinner size="tiny" label={translate('archiveDir.working')} /> : null}
        </div>
      )}
      <div aria-live="polite">
        {moved ? (
          <Notice intent="success">
            {translate('archiveDir.done', {
              path: moved.path,
              copied: moved.copied,
              skipped: moved.skipped,
            })}
          </Notice>
        ) : null}
        {error ? <Notice intent="error">{error}</Notice> : null}
        {notYet ? <Notice intent="info">{translate('archiveDir.notYet')}</Notice> : null}
      </div>
    </SectionCard>
  );
}
