import { Button, Card, makeStyles, tokens } from '@fluentui/react-components';
import { useEffect, useState } from 'react';
import type { AppInfo } from '../bridge/commands';
import { appInfo } from '../bridge/operations';
import { inDesktopShell } from '../bridge/shell';
import { Notice } from '../components/common';
import { translate } from '../texts/translate';
import { LineIcon } from './icons';
import type { ScreenId } from './screens';
import { ACCENT, BANNER_GRADIENT } from './theme';

const useStyles = makeStyles({
  root: { display: 'flex', flexDirection: 'column', gap: '22px', maxWidth: '1180px' },
  banner: {
    background: BANNER_GRADIENT,
    borderRadius: '24px',
    padding: '36px 40px',
    color: '#FFFFFF',
    display: 'flex',
    flexDirection: 'column',
    alignItems: 'flex-start',
    gap: '12px',
    boxShadow: '0 18px 40px rgba(67, 48, 196, 0.28)',
  },
  eyebrow: {
    margin: 0,
    fontSize: '12px',
    fontWeight: 700,
    letterSpacing: '0.12em',
    textTransform: 'uppercase',
    opacity: 0.85,
  },
  title: { margin: 0, fontSize: '32px', lineHeight: '40px', fontWeight: 700, maxWidth: '700px' },
  text: { margin: 0, fontSize: '16px', lineHeight: '24px', maxWidth: '640px', opacity: 0.92 },
  bannerButton: {
    marginTop: '8px',
    backgroundColor: '#FFFFFF',
    color: tokens.colorBrandForeground1,
    border: 'none',
    fontWeight: 600,
    ':hover': {
      backgroundColor: tokens.colorBrandBackground2,
      color: tokens.colorBrandForeground2,
    },
  },
  sectionLabel: {
    margin: 0,
    fontSize: '13px',
    fontWeight: 700,
    letterSpacing: '0.08em',
    textTransform: 'uppercase',
    color: tokens.colorNeutralForeground3,
  },
  tiles: {
    display: 'grid',
    gridTemplateColumns: 'repeat(auto-fit, minmax(240px, 1fr))',
    gap: '16px',
  },
  tile: {
    padding: '20px',
    borderRadius: tokens.borderRadiusXLarge,
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    gap: '10px',
    cursor: 'pointer',
    boxShadow: '0 1px 2px rgba(26, 22, 64, 0.04), 0 8px 24px rgba(26, 22, 64, 0.06)',
  },
  tileIcon: {
    width: '44px',
    height: '44px',
    borderRadius: tokens.borderRadiusLarge,
    display: 'grid',
    placeItems: 'center',
    backgroundColor: tokens.colorBrandBackground2,
    color: tokens.colorBrandForeground1,
  },
  tileIconTeal: { backgroundColor: '#E3F8F5', color: ACCENT },
  tileTitle: {
    margin: 0,
    fontSize: '16px',
    fontWeight: 600,
    color: tokens.colorNeutralForeground1,
  },
  tileText: { margin: 0, fontSize: '14px', color: tokens.colorNeutralForeground3 },
  status: {
    display: 'grid',
    gridTemplateColumns: 'repeat(auto-fit, minmax(240px, 1fr))',
    gap: '16px',
  },
  statusCard: {
    padding: '18px 20px',
    borderRadius: tokens.borderRadiusXLarge,
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    gap: '4px',
  },
  statusLabel: { margin: 0, fontSize: '13px', color: tokens.colorNeutralForeground3 },
  statusValue: {
    margin: 0,
    fontSize: '20px',
    fontWeight: 600,
    fontFamily: tokens.fontFamilyNumeric,
    color: tokens.colorNeutralForeground1,
  },
});

interface Tile {
  screen: ScreenId;
  title: string;
  text: string;
  teal?: boolean;
}

const TILES: Tile[] = [
  { screen: 'newInvoice', title: 'start.action.new', text: 'start.action.new.text' },
  { screen: 'import', title: 'start.action.import', text: 'start.action.import.text', teal: true },
  { screen: 'check', title: 'start.action.check', text: 'start.action.check.text' },
];

export function StartScreen({ onNavigate }: { onNavigate: (screen: ScreenId) => void }) {
  const styles = useStyles();
  const [info, setInfo] = useState<AppInfo | undefined>();
  const desktop = inDesktopShell();

  useEffect(() => {
    let live = true;
    appInfo()
      .then((result) => {
        if (live) setInfo(result);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const mode = info
    ? translate(
        info.mode === 'managed'
          ? 'start.mode.managed'
          : info.mode === 'office'
            ? 'start.mode.office'
            : 'start.mode.single',
      )
    : '–';

  return (
    <div className={styles.root}>
      <section className={styles.banner} aria-labelledby="start-title">
        <p className={styles.eyebrow}>{translate('start.heading')}</p>
        <h2 id="start-title" className={styles.title}>
          {translate('start.hero.title')}
        </h2>
        <p className={styles.text}>{translate('start.hero.text')}</p>
        <Button
          className={styles.bannerButton}
          size="large"
          onClick={() => onNavigate('newInvoice')}
        >
          {translate('start.action.new')}
        </Button>
      </section>
      {desktop ? null : <Notice intent="info">{translate('start.browserMode')}</Notice>}
      <h3 className={styles.sectionLabel}>{translate('start.quick')}</h3>
      <div className={styles.tiles}>
        {TILES.map((tile) => (
          <Card
            key={tile.screen}
            className={styles.tile}
            onClick={() => onNavigate(tile.screen)}
            role="button"
            aria-label={translate(tile.title)}
            tabIndex={0}
            onKeyDown={(event) => {
              if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                onNavigate(tile.screen);
              }
            }}
          >
            <span
              className={tile.teal ? `${styles.tileIcon} ${styles.tileIconTeal}` : styles.tileIcon}
            >
              <LineIcon name={tile.screen} />
            </span>
            <p className={styles.tileTitle}>{translate(tile.title)}</p>
            <p className={styles.tileText}>{translate(tile.text)}</p>
          </Card>
        ))}
      </div>
      <h3 className={styles.sectionLabel}>{translate('start.status')}</h3>
      <div className={styles.status}>
        <Card className={styles.statusCard}>
          <p className={styles.statusLabel}>{translate('start.version')}</p>
          <p className={styles.statusValue} data-testid="status-version">
            {info?.appVersion ?? '–'}
          </p>
        </Card>
        <Card className={styles.statusCard}>
          <p className={styles.statusLabel}>{translate('start.mode')}</p>
          <p className={styles.statusValue} data-testid="status-mode">
            {mode}
          </p>
        </Card>
      </div>
    </div>
  );
}
