import {
  Badge,
  Button,
  makeStyles,
  Table,
  TableBody,
  TableCell,
  TableHeader,
  TableHeaderCell,
  TableRow,
} from '@fluentui/react-components';
import { useState } from 'react';
import { recordSave } from '../bridge/operations';
import { FileDropZone } from '../components/file-drop-zone';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import type { ArticleRecord, CustomerRecord } from '../records/records';
import {
  decodeTableBytes,
  isTableFileName,
  parseTable,
  type TableKind,
  type TableParse,
} from '../table-import/table-import';
import { reasonText, translate } from '../texts/translate';

const useStyles = makeStyles({
  columns: { margin: 0, fontSize: '13px' },
  badges: { display: 'flex', gap: '8px', flexWrap: 'wrap' },
});

const PREVIEW_ROWS = 8;
const PREVIEW_PROBLEMS = 20;

const PREVIEW_COLUMNS: Record<TableKind, string[]> = {
  customer: ['name', 'number', 'street', 'postCode', 'city'],
  article: ['name', 'number', 'unit', 'price', 'vatRate'],
};

/** One card importing a customer or article list from a CSV file, with a preview. */
export function TableImportCard({
  kind,
  customers,
  articles,
  onReload,
}: {
  kind: TableKind;
  customers: readonly CustomerRecord[];
  articles: readonly ArticleRecord[];
  onReload: () => Promise<void>;
}) {
  const styles = useStyles();
  const common = useCommonStyles();
  const prefix = kind === 'customer' ? 'import.customers' : 'import.articles';
  const [reading, setReading] = useState(false);
  const [preview, setPreview] = useState<TableParse | undefined>();
  const [error, setError] = useState<string | undefined>();
  const [saving, setSaving] = useState(false);
  const [done, setDone] = useState<string | undefined>();

  const pick = async (file: File): Promise<void> => {
    setError(undefined);
    setDone(undefined);
    setPreview(undefined);
    if (!isTableFileName(file.name)) {
      setError(translate('import.table.notCsv'));
      return;
    }
    setReading(true);
    try {
      const text = decodeTableBytes(new Uint8Array(await file.arrayBuffer()));
      const result =
        kind === 'customer'
          ? parseTable('customer', text, customers)
          : parseTable('article', text, articles);
      if (result.fatal === 'empty') setError(translate('import.table.empty'));
      else if (result.fatal === 'noName') setError(translate(`${prefix}.noName`));
      else setPreview(result);
    } catch (reason) {
      setError(translate('templates.readError', { reason: reasonText(reason) }));
    } finally {
      setReading(false);
    }
  };

  const apply = async (): Promise<void> => {
    if (!preview) return;
    setSaving(true);
    setError(undefined);
    let fresh = 0;
    let updated = 0;
    try {
      for (const item of preview.items) {
        await recordSave(kind, item.record.id, JSON.stringify(item.record));
        if (item.action === 'new') fresh += 1;
        else updated += 1;
      }
    } catch (reason) {
      setError(translate('import.table.saveFailed', { reason: reasonText(reason) }));
      setSaving(false);
      return;
    }
    await onReload();
    setPreview(undefined);
    setSaving(false);
    setDone(translate('import.table.done', { fresh, updated }));
  };

  const counts = preview
    ? {
        fresh: preview.items.filter((item) => item.action === 'new').length,
        updated: preview.items.filter((item) => item.action === 'update').length,
      }
    : undefined;

  return (
    <SectionCard label={translate(`${prefix}.title`)} labelId={`${kind}-import-title`}>
      <p className={common.intro}>{translate(`${prefix}.text`)}</p>
      <p className={`${common.small} ${styles.columns}`}>{translate(`${prefix}.columns`)}</p>
      <FileDropZone
        label={translate(`${prefix}.pick`)}
        accept=".csv,.txt"
        hint={translate('import.table.dropHint')}
        busy={reading || saving}
        onFile={(file) => void pick(file)}
      />
      <div aria-live="polite">
        {error ? <Notice intent="error">{error}</Notice> : null}
        {done ? <Notice intent="success">{done}</Notice> : null}
      </div>
      {preview && counts ? (
        <div
          style={{ display: 'flex', flexDirection: 'column', gap: 12 }}
          data-testid={`${kind}-preview`}
        >
          <div className={styles.badges}>
            <Badge appearance="tint" color="success">
              {translate('import.table.new', { count: counts.fresh })}
            </Badge>
            <Badge appearance="tint" color="brand">
              {translate('import.table.update', { count: counts.updated })}
            </Badge>
            {preview.problems.length > 0 ? (
              <Badge appearance="tint" color="warning">
                {translate('import.table.problems', { count: preview.problems.length })}
              </Badge>
            ) : null}
          </div>
          <div className={common.tableWrap}>
            <Table size="small" aria-label={translate(`${prefix}.title`)}>
              <TableHeader>
                <TableRow>
                  <TableHeaderCell>{translate('import.table.action')}</TableHeaderCell>
                  {PREVIEW_COLUMNS[kind].map((column) => (
                    <TableHeaderCell key={column}>
                      {translate(`import.col.${column}`)}
                    </TableHeaderCell>
                  ))}
                </TableRow>
              </TableHeader>
              <TableBody>
                {preview.items.slice(0, PREVIEW_ROWS).map((item) => (
                  <TableRow key={item.line}>
                    <TableCell>
                      {translate(
                        item.action === 'new'
                          ? 'import.table.actionNew'
                          : 'import.table.actionUpdate',
                      )}
                    </TableCell>
                    {PREVIEW_COLUMNS[kind].map((column) => (
                      <TableCell key={column}>
                        {String((item.record as unknown as Record<string, string>)[column] ?? '')}
                      </TableCell>
                    ))}
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          </div>
          {preview.items.length > PREVIEW_ROWS ? (
            <p className={common.small}>
              {translate('import.table.more', { count: preview.items.length - PREVIEW_ROWS })}
            </p>
          ) : null}
          {preview.problems.length > 0 ? (
            <ul className={common.list}>
              {preview.problems.slice(0, PREVIEW_PROBLEMS).map((problem, index) => (
                <li key={index}>
                  {translate('import.table.line', { line: problem.line })}: {problem.text}
                </li>
              ))}
              {preview.problems.length > PREVIEW_PROBLEMS ? (
                <li>
                  {translate('import.table.more', {
                    count: preview.problems.length - PREVIEW_PROBLEMS,
                  })}
                </li>
              ) : null}
            </ul>
          ) : null}
          <div className={common.row}>
            <Button
              appearance="primary"
              disabled={saving || preview.items.length === 0}
              onClick={() => void apply()}
            >
              {translate('import.table.apply', { count: preview.items.length })}
            </Button>
            <Button disabled={saving} onClick={() => setPreview(undefined)}>
              {translate('import.table.cancel')}
            </Button>
          </div>
        </div>
      ) : null}
    </SectionCard>
  );
}
