import {
  Button,
  Input,
  makeStyles,
  Table,
  TableBody,
  TableCell,
  TableHeader,
  TableHeaderCell,
  TableRow,
  tokens,
} from '@fluentui/react-components';
import { useMemo, useState } from 'react';
import { recordDelete, recordSave, type RecordKind } from '../bridge/operations';
import { Notice, ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import {
  blankArticle,
  blankCustomer,
  newRecordId,
  type ArticleRecord,
  type CustomerRecord,
} from '../records/records';
import { rejectionText, translate } from '../texts/translate';
import {
  ARTICLE_FIELDS,
  articleErrors,
  CUSTOMER_FIELDS,
  customerErrors,
  type FormValues,
} from './field-specs';
import { FieldGrid } from './record-form';

const useStyles = makeStyles({
  toolbar: { display: 'flex', gap: '12px', alignItems: 'flex-end', flexWrap: 'wrap' },
  search: { minWidth: '300px' },
  searchLabel: {
    display: 'flex',
    flexDirection: 'column',
    gap: '4px',
    fontSize: '14px',
    fontWeight: 600,
  },
  actionsCell: {
    display: 'flex',
    gap: '6px',
    alignItems: 'center',
    justifyContent: 'flex-end',
    flexWrap: 'wrap',
  },
  confirm: { fontSize: '13px', color: tokens.colorPaletteRedForeground1, fontWeight: 600 },
  formActions: { display: 'flex', gap: '10px' },
  actionsHeader: { width: '220px' },
});

type AnyRecord = CustomerRecord | ArticleRecord;

interface Column {
  header: string;
  text: (record: AnyRecord) => string;
  bold?: boolean;
  numeric?: boolean;
}

const CUSTOMER_COLUMNS: Column[] = [
  { header: 'md.customer.name', text: (r) => r.name, bold: true },
  { header: 'md.customer.number', text: (r) => r.number },
  {
    header: 'md.city',
    text: (r) =>
      [(r as CustomerRecord).postCode, (r as CustomerRecord).city].filter(Boolean).join(' '),
  },
  {
    header: 'md.customer.type',
    text: (r) => translate(`md.customer.type.${(r as CustomerRecord).type}`),
  },
  { header: 'md.customer.leitwegId', text: (r) => (r as CustomerRecord).leitwegId },
];

const ARTICLE_COLUMNS: Column[] = [
  { header: 'md.article.name', text: (r) => r.name, bold: true },
  { header: 'md.article.number', text: (r) => r.number },
  { header: 'md.article.unit', text: (r) => (r as ArticleRecord).unit },
  { header: 'md.article.price', text: (r) => (r as ArticleRecord).price, numeric: true },
  {
    header: 'md.article.vatRate',
    text: (r) => ((r as ArticleRecord).vatRate ? `${(r as ArticleRecord).vatRate} %` : ''),
    numeric: true,
  },
];

/** Customers or articles: search, table with inline delete confirmation, and the form. */
export function MasterDataList({
  kind,
  records,
  onReload,
}: {
  kind: RecordKind;
  records: readonly AnyRecord[];
  onReload: () => Promise<void>;
}) {
  const styles = useStyles();
  const common = useCommonStyles();
  const [query, setQuery] = useState('');
  const [editing, setEditing] = useState<FormValues | undefined>();
  const [attempted, setAttempted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | undefined>();
  const [saved, setSaved] = useState(false);
  const [confirmId, setConfirmId] = useState<string | undefined>();
  const [busyDelete, setBusyDelete] = useState(false);

  const columns = kind === 'customer' ? CUSTOMER_COLUMNS : ARTICLE_COLUMNS;
  const fields = kind === 'customer' ? CUSTOMER_FIELDS : ARTICLE_FIELDS;
  const prefix = kind === 'customer' ? 'md.customer' : 'md.article';
  const heading = translate(kind === 'customer' ? 'nav.customers' : 'nav.articles');

  const shown = useMemo(() => {
    const needle = query.trim().toLowerCase();
    if (!needle) return records;
    return records.filter((record) =>
      columns.some((column) => column.text(record).toLowerCase().includes(needle)),
    );
  }, [records, query, columns]);

  const open = (record: AnyRecord): void => {
    setEditing({ ...record } as unknown as FormValues);
    setAttempted(false);
    setSaveError(undefined);
    setSaved(false);
    setConfirmId(undefined);
  };

  const errors = editing
    ? kind === 'customer'
      ? customerErrors(editing)
      : articleErrors(editing)
    : {};
  const hasErrors = Object.keys(errors).length > 0;

  const save = async (): Promise<void> => {
    if (!editing) return;
    setAttempted(true);
    setSaveError(undefined);
    if (hasErrors) return;
    setSaving(true);
    try {
      await recordSave(kind, String(editing.id), JSON.stringify(editing));
      setEditing(undefined);
      setSaved(true);
      await onReload();
    } catch (reason) {
      setSaveError(rejectionText(reason, 'md.saveError'));
    } finally {
      setSaving(false);
    }
  };

  const remove = async (id: string): Promise<void> => {
    setBusyDelete(true);
    try {
      await recordDelete(kind, id);
      setConfirmId(undefined);
      await onReload();
    } catch {
      // A failed delete leaves the list as it was.
      setConfirmId(undefined);
    } finally {
      setBusyDelete(false);
    }
  };

  if (editing) {
    return (
      <div className={common.screen}>
        <ScreenHeading>{heading}</ScreenHeading>
        <SectionCard>
          <form
            noValidate
            aria-labelledby="section-heading"
            onSubmit={(event) => {
              event.preventDefault();
              void save();
            }}
            onKeyDown={(event) => {
              if (event.key === 'Escape') setEditing(undefined);
            }}
            style={{ display: 'flex', flexDirection: 'column', gap: 16 }}
          >
            <FieldGrid
              idPrefix={kind}
              fields={fields}
              values={editing}
              errors={errors}
              showErrors={attempted}
              onChange={(key, value) => setEditing((old) => (old ? { ...old, [key]: value } : old))}
            />
            {saveError ? <Notice intent="error">{saveError}</Notice> : null}
            {attempted && hasErrors ? (
              <Notice intent="warning">{translate('md.fixErrors')}</Notice>
            ) : null}
            <div className={styles.formActions}>
              <Button appearance="primary" type="submit" disabled={saving}>
                {translate('md.save')}
              </Button>
              <Button type="button" onClick={() => setEditing(undefined)} disabled={saving}>
                {translate('md.cancel')}
              </Button>
            </div>
          </form>
        </SectionCard>
      </div>
    );
  }

  return (
    <div className={common.screen}>
      <ScreenHeading>{heading}</ScreenHeading>
      <p className={common.intro}>{translate(`${prefix}.intro`)}</p>
      <div className={styles.toolbar}>
        <Button
          appearance="primary"
          onClick={() =>
            open(
              kind === 'customer'
                ? blankCustomer(newRecordId('k'))
                : blankArticle(newRecordId('a')),
            )
          }
        >
          {translate(`${prefix}.add`)}
        </Button>
        <Input
          className={styles.search}
          type="search"
          aria-label={translate('md.search')}
          placeholder={translate('md.search')}
          value={query}
          onChange={(_event, data) => setQuery(data.value)}
        />
      </div>
      {saved ? <Notice intent="success">{translate('md.saved')}</Notice> : null}
      <SectionCard>
        {records.length === 0 ? (
          <p className={common.small}>{translate(`${prefix}.none`)}</p>
        ) : (
          <div className={common.tableWrap}>
            <Table aria-labelledby="section-heading">
              <TableHeader>
                <TableRow>
                  {columns.map((column) => (
                    <TableHeaderCell
                      key={column.header}
                      className={column.numeric ? common.numeric : undefined}
                    >
                      <span style={column.numeric ? { marginLeft: 'auto' } : undefined}>
                        {translate(column.header)}
                      </span>
                    </TableHeaderCell>
                  ))}
                  <TableHeaderCell className={styles.actionsHeader}>
                    <span className="visually-hidden">{translate('templates.col.actions')}</span>
                  </TableHeaderCell>
                </TableRow>
              </TableHeader>
              <TableBody>
                {shown.map((record) => (
                  <TableRow key={record.id}>
                    {columns.map((column) => (
                      <TableCell
                        key={column.header}
                        className={
                          column.bold ? common.strong : column.numeric ? common.numeric : undefined
                        }
                      >
                        <span style={column.numeric ? { marginLeft: 'auto' } : undefined}>
                          {column.text(record)}
                        </span>
                      </TableCell>
                    ))}
                    <TableCell>
                      <div className={styles.actionsCell}>
                        {confirmId === record.id ? (
                          <>
                            <span className={styles.confirm}>{translate('md.delete.confirm')}</span>
                            <Button
                              appearance="primary"
                              size="small"
                              disabled={busyDelete}
                              onClick={() => void remove(record.id)}
                            >
                              {translate('templates.delete.yes')}
                            </Button>
                            <Button size="small" onClick={() => setConfirmId(undefined)}>
                              {translate('md.cancel')}
                            </Button>
                          </>
                        ) : (
                          <>
                            <Button
                              size="small"
                              onClick={() => open(record)}
                              aria-label={`${translate('md.edit')}: ${record.name}`}
                            >
                              {translate('md.edit')}
                            </Button>
                            <Button
                              size="small"
                              onClick={() => setConfirmId(record.id)}
                              aria-label={`${translate('templates.delete')}: ${record.name}`}
                            >
                              {translate('templates.delete')}
                            </Button>
                          </>
                        )}
                      </div>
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
