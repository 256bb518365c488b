import { Button, makeStyles, mergeClasses, Select } from '@fluentui/react-components';
import { memo } from 'react';
import type { EditorAdjustment } from '../bridge/core-commands';
import { useCommonStyles } from '../components/common';
import { translate } from '../texts/translate';
import { InputCell, useEditorTableStyles } from './editor-table';

const useStyles = makeStyles({
  table: { marginTop: '12px' },
  kind: { width: '120px', minWidth: '0' },
  amount: { width: '100px', minWidth: '0' },
  rate: { width: '64px', minWidth: '0' },
  reason: { width: '100%', minWidth: '0' },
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
  const cells = useEditorTableStyles();
  const n = index + 1;
  return (
    <tr data-adjustment={n}>
      <td className={cells.cell}>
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
      <InputCell
        value={adjustment.reason}
        label={translate('review.adjustment.reason', { n })}
        width={styles.reason}
        onChange={(value) => onChange(index, 'reason', value)}
      />
      <InputCell
        value={adjustment.amount}
        label={translate('review.adjustment.amount', { n })}
        width={styles.amount}
        onChange={(value) => onChange(index, 'amount', value)}
      />
      <InputCell
        value={adjustment.rate}
        label={translate('review.adjustment.rate', { n })}
        width={styles.rate}
        onChange={(value) => onChange(index, 'rate', value)}
      />
      <td className={cells.cell}>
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
  const cells = useEditorTableStyles();
  const common = useCommonStyles();
  return (
    <div data-testid="review-adjustments">
      {adjustments.length > 0 ? (
        <div className={common.tableWrap}>
          <table className={mergeClasses(cells.table, styles.table)}>
            <thead>
              <tr>
                <th className={cells.head}>{translate('review.adjustment.col.kind')}</th>
                <th className={cells.head}>{translate('review.adjustment.col.reason')}</th>
                <th className={cells.head}>{translate('review.adjustment.col.amount')}</th>
                <th className={cells.head}>{translate('review.col.rate')}</th>
                <th className={cells.head}>
                  <span className={cells.hidden}>{translate('review.line.remove')}</span>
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
