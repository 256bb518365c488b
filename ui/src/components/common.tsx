import {
  Card,
  makeStyles,
  mergeClasses,
  MessageBar,
  MessageBarBody,
  tokens,
  type MessageBarIntent,
} from '@fluentui/react-components';
import { createContext, useContext, type ReactNode } from 'react';

export const useCommonStyles = makeStyles({
  screen: { display: 'flex', flexDirection: 'column', gap: '18px', maxWidth: '1180px' },
  heading: {
    margin: 0,
    fontSize: '26px',
    lineHeight: '34px',
    fontWeight: 700,
    color: tokens.colorNeutralForeground1,
    letterSpacing: '-0.01em',
  },
  intro: {
    margin: 0,
    color: tokens.colorNeutralForeground2,
    maxWidth: '820px',
    lineHeight: '22px',
  },
  card: {
    padding: '22px 24px',
    borderRadius: tokens.borderRadiusXLarge,
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    boxShadow: '0 1px 2px rgba(26, 22, 64, 0.04), 0 8px 24px rgba(26, 22, 64, 0.06)',
    gap: '14px',
  },
  cardLabel: {
    margin: 0,
    fontSize: '12px',
    fontWeight: 700,
    letterSpacing: '0.08em',
    textTransform: 'uppercase',
    color: tokens.colorBrandForeground1,
  },
  cardTitle: {
    margin: 0,
    fontSize: '18px',
    fontWeight: 600,
    color: tokens.colorNeutralForeground1,
  },
  small: { margin: 0, fontSize: '13px', color: tokens.colorNeutralForeground3, lineHeight: '19px' },
  row: { display: 'flex', alignItems: 'center', gap: '10px', flexWrap: 'wrap' },
  numeric: { textAlign: 'right', fontVariantNumeric: 'tabular-nums', whiteSpace: 'nowrap' },
  strong: { fontWeight: 600 },
  mono: {
    fontFamily: "Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace",
    fontSize: '13px',
    padding: '8px 12px',
    borderRadius: tokens.borderRadiusMedium,
    backgroundColor: tokens.colorNeutralBackground3,
    wordBreak: 'break-all',
  },
  list: { margin: 0, paddingLeft: '20px', display: 'flex', flexDirection: 'column', gap: '4px' },
  tableWrap: { overflowX: 'auto' },
});

/**
 * False for a screen kept alive but hidden (the new-invoice screen while another is shown):
 * its heading must not take the id that names the content area.
 */
export const CurrentScreen = createContext(true);

export function ScreenHeading({ children }: { children: ReactNode }) {
  const styles = useCommonStyles();
  const current = useContext(CurrentScreen);
  return (
    <h2 id={current ? 'section-heading' : undefined} className={styles.heading}>
      {children}
    </h2>
  );
}

/** A message bar; errors are announced assertively, everything else politely. */
export function Notice({ intent, children }: { intent: MessageBarIntent; children: ReactNode }) {
  return (
    <MessageBar intent={intent} politeness={intent === 'error' ? 'assertive' : 'polite'}>
      <MessageBarBody>{children}</MessageBarBody>
    </MessageBar>
  );
}

export function SectionCard({
  label,
  labelId,
  children,
  className,
}: {
  label?: string;
  labelId?: string;
  children: ReactNode;
  className?: string;
}) {
  const styles = useCommonStyles();
  return (
    <Card
      className={mergeClasses(styles.card, className)}
      aria-labelledby={label ? labelId : undefined}
      role={label ? 'region' : undefined}
    >
      {label ? (
        <h3 id={labelId} className={styles.cardLabel}>
          {label}
        </h3>
      ) : null}
      {children}
    </Card>
  );
}
