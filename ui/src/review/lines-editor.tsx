import { Button, makeStyles, Select, Tooltip } from '@fluentui/react-components';
import { memo, type ReactNode } from 'react';
import type { EditorLine } from '../bridge/core-commands';
import { useCommonStyles } from '../components/common';
import { useSettledValue } from '../components/settled';
import { formatCurrency } from '../format';
import type { ArticleRecord } from '../records/records';
import { translate, translateOptional } from '../texts/translate';
import { InputCell, useEditorTableStyles } from './editor-table';
import { UNIT_CODES } from './review-model';

const useStyles = makeStyles({
  // Inputs have no least width of their own here: the table must fit a narrow window.
  qty: { width: '70px', minWidth: '0' },
  unit: { width: '110px', minWidth: '0' },
  price: { width: '100px', minWidth: '0' },
  rate: { width: '64px', minWidth: '0' },
  name: { width: '100%', minWidth: '0' },
  actions: {
    display: 'flex',
    gap: '10px',
    flexWrap: 'wrap',
    alignItems: 'center',
    marginTop: '10px',
  },
  totals: {
    display: 'grid',
    gridTemplateColumns: 'max-content max-content',
    justifyContent: 'end',
    columnGap: '24px',
    rowGap: '4px',
    margin: '12px 0 0',
  },
  gross: { fontWeight: 700, fontSize: '16px' },
});

/** How long the typing in the lines must pause before the new totals are announced. */
const TOTALS_PAUSE_MS = 1000;

export interface LineTotals {
  net: string;
  vat: string;
  gross: string;
}

const unitLabel = (code: string): string => translateOptional(`review.unit.${code}`) ?? code;

/** One editable line; re-renders only when its own values or amount change. */
const LineRow = memo(function LineRow({
  index,
  line,
  net,
  currency,
  onChange,
  onRemove,
}: {
  index: number;
  line: EditorLine;
  net: string | undefined;
  currency: string;
  onChange: (index: number, key: keyof EditorLine, value: string) => void;
  onRemove: (index: number) => void;
}) {
  const styles = useStyles();
  const cells = useEditorTableStyles();
  const common = useCommonStyles();
  const n = index + 1;
  const units = (UNIT_CODES as readonly string[]).includes(line.unit)
    ? UNIT_CODES
    : [...UNIT_CODES, line.unit];
  return (
    <tr>
      <InputCell
        value={line.name}
        label={translate('review.line.name', { n })}
        width={styles.name}
        onChange={(value) => onChange(index, 'name', value)}
      />
      <InputCell
        value={line.qty}
        label={translate('review.line.qty', { n })}
        width={styles.qty}
        onChange={(value) => onChange(index, 'qty', value)}
      />
      <td className={cells.cell}>
        <Select
          className={styles.unit}
          value={line.unit}
          aria-label={translate('review.line.unit', { n })}
          onChange={(_, data) => onChange(index, 'unit', data.value)}
        >
          {units.map((code) => (
            <option key={code} value={code}>
              {unitLabel(code)}
            </option>
          ))}
        </Select>
      </td>
      <InputCell
        value={line.price}
        label={translate('review.line.price', { n })}
        width={styles.price}
        onChange={(value) => onChange(index, 'price', value)}
      />
      <InputCell
        value={line.rate}
        label={translate('review.line.rate', { n })}
        width={styles.rate}
        onChange={(value) => onChange(index, 'rate', value)}
      />
      <td className={`${cells.cell} ${common.numeric}`} data-line-net={n}>
        {net !== undefined ? formatCurrency(net, currency) : '–'}
      </td>
      <td className={cells.cell}>
        <Button
          appearance="subtle"
          aria-label={translate('review.line.removeN', { n })}
          onClick={() => onRemove(index)}
        >
          ✕
        </Button>
      </td>
    </tr>
  );
});

/** The editable invoice lines with their computed net amounts and the invoice totals. */
export function LinesEditor({
  lines,
  netAmounts,
  currency,
  totals,
  articles,
  onChange,
  onAdd,
  onRemove,
  onArticle,
  onRecheck,
  adjustments,
}: {
  lines: readonly EditorLine[];
  netAmounts: readonly (string | undefined)[];
  currency: string;
  totals: LineTotals | undefined;
  articles: readonly ArticleRecord[];
  onChange: (index: number, key: keyof EditorLine, value: string) => void;
  onAdd: () => void;
  onRemove: (index: number) => void;
  onArticle: (article: ArticleRecord) => void;
  onRecheck: () => void;
  /** What stands between the lines and the totals: the allowances and charges on the invoice. */
  adjustments?: ReactNode;
}) {
  const styles = useStyles();
  const cells = useEditorTableStyles();
  const common = useCommonStyles();
  // The totals change with every keystroke in the lines; assistive technology hears them once
  // the typing pauses.
  const spoken = useSettledValue(
    totals
      ? [
          `${translate('import.net')}: ${formatCurrency(totals.net, currency)}`,
          `${translate('import.vat')}: ${formatCurrency(totals.vat, currency)}`,
          `${translate('import.gross')}: ${formatCurrency(totals.gross, currency)}`,
        ].join(', ')
      : '',
    TOTALS_PAUSE_MS,
  );
  return (
    <>
      <div className={common.tableWrap}>
        <table className={cells.table}>
          <thead>
            <tr>
              <th className={cells.head}>{translate('import.col.name')}</th>
              <th className={cells.head}>{translate('import.col.qty')}</th>
              <th className={cells.head}>{translate('review.col.unit')}</th>
              <th className={cells.head}>{translate('review.col.price')}</th>
              <th className={cells.head}>{translate('review.col.rate')}</th>
              <th className={`${cells.head} ${common.numeric}`}>{translate('import.col.net')}</th>
              <th className={cells.head}>
                <span className={cells.hidden}>{translate('review.line.remove')}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {lines.map((line, index) => (
              <LineRow
                key={index}
                index={index}
                line={line}
                net={netAmounts[index]}
                currency={currency}
                onChange={onChange}
                onRemove={onRemove}
              />
            ))}
          </tbody>
        </table>
      </div>
      <div className={styles.actions}>
        <Button onClick={onAdd}>{translate('review.line.add')}</Button>
        <Tooltip content={translate('review.recheck.hint')} relationship="description">
          <Button onClick={onRecheck}>{translate('review.recheck')}</Button>
        </Tooltip>
        {articles.length > 0 ? (
          <Select
            aria-label={translate('md.article.insert')}
            value=""
            onChange={(_, data) => {
              const article = articles.find((candidate) => candidate.id === data.value);
              if (article) onArticle(article);
            }}
          >
            <option value="">{translate('md.article.insert')}</option>
            {articles.map((article) => (
              <option key={article.id} value={article.id}>
                {article.price.trim() !== ''
                  ? `${article.name} – ${article.price} €`
                  : article.name}
              </option>
            ))}
          </Select>
        ) : null}
      </div>
      {adjustments}
      {totals ? (
        <dl className={styles.totals} data-testid="review-totals">
          <dt>{translate('import.net')}</dt>
          <dd className={common.numeric} style={{ margin: 0 }} data-total="net">
            {formatCurrency(totals.net, currency)}
          </dd>
          <dt>{translate('import.vat')}</dt>
          <dd className={common.numeric} style={{ margin: 0 }} data-total="vat">
            {formatCurrency(totals.vat, currency)}
          </dd>
          <dt className={styles.gross}>{translate('import.gross')}</dt>
          <dd
            className={`${common.numeric} ${styles.gross}`}
            style={{ margin: 0 }}
            data-total="gross"
          >
            {formatCurrency(totals.gross, currency)}
          </dd>
        </dl>
      ) : null}
      <p className={cells.hidden} aria-live="polite" data-testid="review-totals-spoken">
        {spoken}
      </p>
    </>
  );
}
