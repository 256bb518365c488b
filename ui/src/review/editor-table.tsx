import { Input, makeStyles, tokens } from '@fluentui/react-components';

/** The look shared by the review's editable tables (lines, allowances and charges). */
export const useEditorTableStyles = makeStyles({
  table: { width: '100%', borderCollapse: 'collapse', fontSize: '14px' },
  head: {
    textAlign: 'left',
    fontWeight: 600,
    fontSize: '12px',
    color: tokens.colorNeutralForeground3,
    padding: '4px 6px',
    borderBottom: `1px solid ${tokens.colorNeutralStroke2}`,
  },
  cell: { padding: '4px 6px', verticalAlign: 'middle' },
  hidden: {
    position: 'absolute',
    width: '1px',
    height: '1px',
    overflow: 'hidden',
    clip: 'rect(0 0 0 0)',
    whiteSpace: 'nowrap',
  },
});

/** One text field in its own cell of an editable table; `width` sizes the field and its input. */
export function InputCell({
  value,
  label,
  width,
  onChange,
}: {
  value: string;
  label: string;
  width: string;
  onChange: (value: string) => void;
}) {
  const styles = useEditorTableStyles();
  return (
    <td className={styles.cell}>
      <Input
        className={width}
        input={{ className: width }}
        value={value}
        aria-label={label}
        onChange={(_, data) => onChange(data.value)}
      />
    </td>
  );
}
