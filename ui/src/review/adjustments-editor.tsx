import { Button, Input, makeStyles, Select, tokens } from '@fluentui/react-components';
import { memo } from 'react';
import type { EditorAdjustment } from '../bridge/core-commands';
import { useCommonStyles } from '../components/common';
import { translate } from '../texts/translate';

const useStyles = makeStyles({
  table: { width: '100%', borderCollapse: 'collapse', fontSize: '14px', marginTop: '12px' },
  head: {
    textAlign: 'left',
    fontWeight: 600,
    fontSize: '12px',
    color: tokens.colorNeutralForeground3,
    padding: '4px 6px',
    borderBottom: `1px solid ${tokens.colorNeutralStroke2}`,
  },
  cell: { padding: '4px 6px', verticalAlign: 'middle' },
  kind: { width: '120px', minWidth: '0' },
  amount: { width: '100px', minWidth: '0' },
  rate: { width: '64px', minWidth: '0' },
  reason: { width: '100%', minWidth: '0' },
  hidden: {
    position: 'absolute',
    width: '1px',
    height: '1px',
    overflow: 'hidden',
    clip: 'rect(0 0 0 0)',
    whiteSpace: 'nowrap',
  },
  actions: { display: 'flex', gap: '10px', flexWrap: 'wrap', marginTop: '10px' },
});

export type AdjustmentKey = 'kind' | 'reason' | 'amount' | 'rate';

const AdjustmentRow = memo(function AdjustmentRow({
  index,
  adjustment,
  onChange,
  onRemove,
}: {
  index: number;
  adjustment: EditorAdjustment;
  onChange: (index: number, key: AdjustmentKey, value: string) => void;
  onRemove: (index: number) => void;
}) {
  const styles = useStyles();
  const n = index + 1;
  return (
    <tr data-adjustment={n}>
      <td className={styles.cell}>
        <Select
          className={styles.kind}
          value={adjustment.kind}
          aria-label={translate('review.adjustment.kind', { n })}
          onChange={(_, data) => onChange(index, 'kind', data.value)}
        >
          <option value="allowance">{translate('review.adjustment.allowance')}</option>
          <option value="charge">{translate('review.adjustment.charge')}</option>
        </Select>
      </td>
      <td className={styles.cell}>
        <Input
          value={adjustment.reason}
          aria-label={translate('review.adjustment.reason', { n })}
          onChange={(_, data) => onChange(index, 'reason', data.value)}
          className={styles.reason}
          input={{ className: styles.reason }}
        />
      </td>
      <td className={styles.cell}>
        <Input
          className={styles.amount}
          input={{ className: styles.amount }}
          value={adjustment.amount}
          aria-label={translate('review.adjustment.amount', { n })}
          onChange={(_, data) => onChange(index, 'amount', data.value)}
        />
      </td>
      <td className={styles.cell}>
        <Input
          className={styles.rate}
          input={{ className: styles.rate }}
          value={adjustment.rate}
          aria-label={translate('review.adjustment.rate', { n })}
          onChange={(_, data) => onChange(index, 'rate', data.value)}
        />
      </td>
      <td className={styles.cell}>
        <Button
          appearance="subtle"
          aria-label={translate('review.adjustment.remove', { n })}
          onClick={() => onRemove(index)}
        >
          ✕
        </Button>
      </td>
    </tr>
  );
});

/** The allowances and charges on the whole invoice (below the lines), editable like them. */
export function AdjustmentsEditor({
  adjustments,
  onChange,
  onAdd,
  onRemove,
}: {
  adjustments: readonly EditorAdjustment[];
  onChange: (index: number, key: AdjustmentKey, value: string) => void;
  onAdd: (kind: EditorAdjustment['kind']) => void;
  onRemove: (index: number) => void;
}) {
  const styles = useStyles();
  const common = useCommonStyles();
  return (
    <div data-testid="review-adjustments">
      {adjustments.length > 0 ? (
        <div className={common.tableWrap}>
          <table className={styles.table}>
            <thead>
              <tr>
                <th className={styles.head}>{translate('review.adjustment.col.kind')}</th>
                <th className={styles.head}>{translate('review.adjustment.col.reason')}</th>
                <th className={styles.head}>{translate('review.adjustment.col.amount')}</th>
                <th className={styles.head}>{translate('review.col.rate')}</th>
                <th className={styles.head}>
                  <span className={styles.hidden}>{translate('review.line.remove')}</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {adjustments.map((adjustment, index) => (
                <AdjustmentRow
                  key={index}
                  index={index}
                  adjustment={adjustment}
                  onChange={onChange}
                  onRemove={onRemove}
                />
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
      <div className={styles.actions}>
        <Button onClick={() => onAdd('allowance')}>
          {translate('review.adjustment.addAllowance')}
        </Button>
        <Button onClick={() => onAdd('charge')}>{translate('review.adjustment.addCharge')}</Button>
      </div>
    </div>
  );
}
