import { Badge, makeStyles } from '@fluentui/react-components';
import type { Finding } from '../bridge/core-commands';
import { translate } from '../texts/translate';

const useStyles = makeStyles({
  list: {
    margin: 0,
    padding: 0,
    listStyle: 'none',
    display: 'flex',
    flexDirection: 'column',
    gap: '8px',
  },
  item: { display: 'flex', alignItems: 'baseline', gap: '10px' },
  badge: { flexShrink: 0 },
  // Messages can be long unbroken runs: wrap them inside the bar.
  text: { minWidth: 0, overflowWrap: 'anywhere' },
});

/** The text of one finding: the message and, when it names fields, those in parentheses. */
export function findingText(finding: Finding): string {
  const fields = Array.isArray(finding.fields) ? finding.fields : [];
  return fields.length > 0 ? `${finding.message} (${fields.join(', ')})` : finding.message;
}

/** One list item per finding with a badge for its severity. */
export function FindingList({ findings, label }: { findings: Finding[]; label?: string }) {
  const styles = useStyles();
  return (
    <ul className={styles.list} aria-label={label}>
      {findings.map((finding, index) => {
        const warning = finding.severity === 'warning';
        return (
          <li key={index} className={styles.item}>
            <Badge
              className={styles.badge}
              appearance="filled"
              color={warning ? 'warning' : 'danger'}
            >
              {translate(warning ? 'flow.warning' : 'flow.error')}
            </Badge>{' '}
            <span className={styles.text}>{findingText(finding)}</span>
          </li>
        );
      })}
    </ul>
  );
}
