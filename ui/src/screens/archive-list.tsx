import {
  Badge,
  Button,
  Input,
  makeStyles,
  Spinner,
  Table,
  TableBody,
  TableCell,
  TableHeader,
  TableHeaderCell,
  TableRow,
} from '@fluentui/react-components';
import { useEffect, useMemo, useState } from 'react';
import type { RegisterEntry, VerifyResult } from '../bridge/commands';
import { archiveExport, archiveReveal, archiveVerify, invoiceList } from '../bridge/operations';
import { inDesktopShell } from '../bridge/shell';
import { Notice, ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import { formatCurrency, formatIsoDate } from '../format';
import { rejectionText, translate, translateOptional } from '../texts/translate';

const useStyles = makeStyles({
  toolbar: { display: 'flex', gap: '10px', alignItems: 'center', flexWrap: 'wrap' },
  search: { minWidth: '300px', flexGrow: 1, maxWidth: '460px' },
});

/** True when an entry matches the trimmed, lower-cased query. */
export function entryMatches(entry: RegisterEntry, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (!needle) return true;
  return [
    entry.number,
    entry.buyer,
    formatIsoDate(entry.issueDate),
    entry.total.replace('.', ','),
  ].some((text) => text.toLowerCase().includes(needle));
}

/** One line per verification problem: the problem text and the file in parentheses. */
export function problemLines(result: VerifyResult): string[] {
  return result.problems.map(
    (problem) =>
      translate(`archive.problem.${problem.kind}`, { number: problem.number }) +
      (problem.file ? ` (${problem.file})` : ''),
  );
}

export function ArchiveList() {
  const styles = useStyles();
  const common = useCommonStyles();
  const desktop = inDesktopShell();
  const [entries, setEntries] = useState<RegisterEntry[] | undefined>();
  const [query, setQuery] = useState('');
  const [action, setAction] = useState<'verify' | 'export' | undefined>();
  const [verify, setVerify] = useState<VerifyResult | undefined>();
  const [message, setMessage] = useState<{ ok: boolean; text: string } | undefined>();

  useEffect(() => {
    if (!desktop) return;
    let live = true;
    invoiceList().then(
      (list) => {
        if (live) setEntries(Array.isArray(list) ? list : []);
      },
      (reason: unknown) => {
        if (!live) return;
        setEntries([]);
        setMessage({ ok: false, text: rejectionText(reason) });
      },
    );
    return () => {
      live = false;
    };
  }, [desktop]);

  const shown = useMemo(
    () => (entries ?? []).filter((entry) => entryMatches(entry, query)),
    [entries, query],
  );

  if (!desktop) {
    return (
      <div className={common.screen}>
        <ScreenHeading>{translate('nav.invoices')}</ScreenHeading>
        <Notice intent="info">{translate('archive.browserMode')}</Notice>
      </div>
    );
  }

  const runVerify = async (): Promise<void> => {
    setAction('verify');
    setMessage(undefined);
    setVerify(undefined);
    try {
      setVerify(await archiveVerify());
    } catch (reason) {
      setMessage({ ok: false, text: rejectionText(reason) });
    } finally {
      setAction(undefined);
    }
  };

  const runExport = async (): Promise<void> => {
    setAction('export');
    setMessage(undefined);
    try {
      const path = await archiveExport();
      setMessage({ ok: true, text: translate('archive.exported', { path }) });
    } catch (reason) {
      setMessage({ ok: false, text: rejectionText(reason) });
    } finally {
      setAction(undefined);
    }
  };

  const reveal = async (path: string): Promise<void> => {
    try {
      await archiveReveal(path);
    } catch (reason) {
      setMessage({ ok: false, text: rejectionText(reason) });
    }
  };

  return (
    <div className={common.screen}>
      <ScreenHeading>{translate('nav.invoices')}</ScreenHeading>
      <p className={common.intro}>{translate('archive.intro')}</p>
      <div className={styles.toolbar}>
        <Input
          className={styles.search}
          type="search"
          aria-label={translate('archive.search')}
          placeholder={translate('archive.search')}
          value={query}
          onChange={(_event, data) => setQuery(data.value)}
        />
        <Button
          appearance="primary"
          disabled={action !== undefined}
          onClick={() => void runVerify()}
        >
          {translate('archive.verify')}
        </Button>
        <Button
          disabled={action !== undefined || !entries || entries.length === 0}
          onClick={() => void runExport()}
        >
          {translate('archive.export')}
        </Button>
        {action ? (
          <Spinner
            size="tiny"
            aria-label={translate(action === 'verify' ? 'archive.verify' : 'archive.export')}
          />
        ) : null}
      </div>
      <div aria-live="polite">
        {message ? <Notice intent={message.ok ? 'success' : 'error'}>{message.text}</Notice> : null}
      </div>
      <div aria-live="polite">
        {verify ? (
          verify.ok ? (
            <Notice intent="success">
              {translate('archive.verify.ok', { count: verify.checked })}
            </Notice>
          ) : (
            <Notice intent="error">
              <div>{translate('archive.verify.bad', { count: verify.problems.length })}</div>
              <ul className={common.list}>
                {problemLines(verify).map((line, index) => (
                  <li key={index}>{line}</li>
                ))}
              </ul>
            </Notice>
          )
        ) : null}
      </div>
      <SectionCard>
        {entries === undefined ? (
          <Spinner size="small" />
        ) : entries.length === 0 ? (
          <p className={common.small}>{translate('archive.none')}</p>
        ) : (
          <div className={common.tableWrap}>
            <Table aria-labelledby="section-heading">
              <TableHeader>
                <TableRow>
                  <TableHeaderCell>{translate('archive.col.number')}</TableHeaderCell>
                  <TableHeaderCell>{translate('archive.col.date')}</TableHeaderCell>
                  <TableHeaderCell>{translate('archive.col.buyer')}</TableHeaderCell>
                  <TableHeaderCell className={common.numeric}>
                    <span style={{ marginLeft: 'auto' }}>{translate('archive.col.total')}</span>
                  </TableHeaderCell>
                  <TableHeaderCell>{translate('archive.col.format')}</TableHeaderCell>
                  <TableHeaderCell>
                    <span className="visually-hidden">{translate('templates.col.actions')}</span>
                  </TableHeaderCell>
                </TableRow>
              </TableHeader>
              <TableBody>
                {shown.map((entry, index) => (
                  <TableRow key={`${entry.number}-${index}`}>
                    <TableCell className={common.strong}>{entry.number}</TableCell>
                    <TableCell>{formatIsoDate(entry.issueDate)}</TableCell>
                    <TableCell>{entry.buyer}</TableCell>
                    <TableCell className={common.numeric}>
                      <span style={{ marginLeft: 'auto' }}>
                        {formatCurrency(entry.total, entry.currency || 'EUR')}
                      </span>
                    </TableCell>
                    <TableCell>
                      <Badge appearance="tint" color="brand">
                        {translateOptional(`import.format.${entry.format}`) ?? entry.format}
                      </Badge>
                    </TableCell>
                    <TableCell>
                      <Button
                        size="small"
                        disabled={!entry.files[0]}
                        aria-label={`${translate('flow.reveal')}: ${entry.number}`}
                        onClick={() => entry.files[0] && void reveal(entry.files[0])}
                      >
                        {translate('flow.reveal')}
                      </Button>
                    </TableCell>
                  </TableRow>
                ))}
              </TableBody>
            </Table>
            {shown.length === 0 ? (
              <p className={common.small} role="status">
                {translate('md.noMatch')}
              </p>
            ) : null}
          </div>
        )}
      </SectionCard>
    </div>
  );
}
