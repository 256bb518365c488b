import { makeStyles, mergeClasses, tokens } from '@fluentui/react-components';
import { useCallback, useEffect, useRef, useState } from 'react';
import { pendingImport } from '../bridge/operations';
import { inDesktopShell } from '../bridge/shell';
import { CurrentScreen } from '../components/common';
import { EMPTY_MASTER_DATA, loadMasterData, type MasterData } from '../records/records';
import { loadTemplates, type TemplateRecord } from '../records/templates';
import { ArchiveList } from '../screens/archive-list';
import { HelpScreen } from '../screens/help-screen';
import { ImportScreen } from '../screens/import-screen';
import { MasterDataList } from '../screens/master-data-list';
import { NewInvoiceScreen } from '../review/new-invoice-screen';
import { CheckScreen } from '../check/check-screen';
import { SettingsScreen } from '../screens/settings-screen';
import { rejectionCode, translate } from '../texts/translate';
import { LineIcon } from './icons';
import {
  checkedPendingDocument,
  documentAfterNavigation,
  readPendingPayload,
  type OpenDocument,
} from './pending';
import { SCREENS, type ScreenId } from './screens';
import { StartScreen } from './start-screen';
import { NAV_GRADIENT } from './theme';

const useStyles = makeStyles({
  root: {
    display: 'grid',
    gridTemplateColumns: '248px minmax(0, 1fr)',
    height: '100%',
  },
  nav: {
    background: NAV_GRADIENT,
    color: '#E9E6FF',
    display: 'flex',
    flexDirection: 'column',
    padding: '24px 14px',
    gap: '4px',
    overflowY: 'auto',
  },
  brand: { display: 'flex', alignItems: 'center', gap: '12px', padding: '0 8px 22px' },
  logo: {
    width: '52px',
    height: '52px',
    borderRadius: '14px',
    display: 'grid',
    placeItems: 'center',
    color: '#FFFFFF',
    background: 'linear-gradient(135deg, #6551EA 0%, #14B8A6 100%)',
    boxShadow: '0 6px 18px rgba(20, 184, 166, 0.28)',
    flexShrink: 0,
  },
  brandName: { margin: 0, fontSize: '24px', fontWeight: 700, lineHeight: '28px', color: '#FFFFFF' },
  brandSub: {
    margin: 0,
    fontSize: '11px',
    letterSpacing: '0.1em',
    textTransform: 'uppercase',
    color: '#ADA2F9',
  },
  navList: {
    listStyle: 'none',
    margin: 0,
    padding: 0,
    display: 'flex',
    flexDirection: 'column',
    gap: '4px',
  },
  navButton: {
    width: '100%',
    height: '40px',
    display: 'flex',
    alignItems: 'center',
    gap: '12px',
    padding: '0 12px',
    border: 'none',
    borderRadius: tokens.borderRadiusLarge,
    background: 'transparent',
    color: '#CFC8FC',
    fontFamily: 'inherit',
    fontSize: '14px',
    fontWeight: 500,
    cursor: 'pointer',
    textAlign: 'left',
    transitionProperty: 'background-color, color',
    transitionDuration: '120ms',
    ':hover': { backgroundColor: 'rgba(255, 255, 255, 0.08)', color: '#FFFFFF' },
    ':focus-visible': { outline: '2px solid #9C8EF7', outlineOffset: '1px' },
  },
  navCurrent: {
    backgroundColor: 'rgba(138, 122, 244, 0.26)',
    color: '#FFFFFF',
    fontWeight: 600,
    boxShadow: 'inset 3px 0 0 #14B8A6',
    ':hover': { backgroundColor: 'rgba(138, 122, 244, 0.32)' },
  },
  content: {
    overflowY: 'auto',
    padding: '28px 36px',
    display: 'flex',
    flexDirection: 'column',
    gap: '24px',
    minWidth: 0,
  },
  main: { flexGrow: 1 },
  disclaimer: { margin: 0, fontSize: '12px', color: tokens.colorNeutralForeground3 },
});

export function AppShell() {
  const styles = useStyles();
  const [screen, setScreen] = useState<ScreenId>('start');
  const [openDocument, setOpenDocument] = useState<OpenDocument | undefined>();
  const [issuedDocument, setIssuedDocument] = useState<OpenDocument | undefined>();
  const [masterData, setMasterData] = useState<MasterData>(EMPTY_MASTER_DATA);
  const [templates, setTemplates] = useState<TemplateRecord[] | undefined>();
  const contentRef = useRef<HTMLElement>(null);

  const reloadMasterData = useCallback(async () => {
    setMasterData(await loadMasterData());
  }, []);

  const reloadTemplates = useCallback(async () => {
    try {
      setTemplates(await loadTemplates());
    } catch {
      setTemplates([]);
    }
  }, []);

  useEffect(() => {
    void reloadMasterData();
    void reloadTemplates();
    if (!inDesktopShell()) return;
    let live = true;
    pendingImport().then(
      async (text) => {
        if (!live || text === undefined) return;
        const opened = await checkedPendingDocument(readPendingPayload(text));
        if (!live) return;
        setOpenDocument(opened);
        setScreen('newInvoice');
      },
      (reason: unknown) => {
        if (!live) return;
        setOpenDocument({ kind: 'error', code: rejectionCode(reason) });
        setScreen('newInvoice');
      },
    );
    return () => {
      live = false;
    };
  }, [reloadMasterData, reloadTemplates]);

  const navigate = useCallback(
    (next: ScreenId) => {
      setOpenDocument((open) => documentAfterNavigation(next, open, issuedDocument));
      setScreen(next);
      if (contentRef.current) contentRef.current.scrollTop = 0;
    },
    [issuedDocument],
  );

  let body;
  switch (screen) {
    case 'start':
      body = <StartScreen onNavigate={navigate} />;
      break;
    case 'newInvoice':
      // Rendered below: an open document keeps its review alive on every screen.
      body = null;
      break;
    case 'import':
      body = (
        <ImportScreen
          masterData={masterData}
          onReload={reloadMasterData}
          onDocument={(document) => {
            setOpenDocument({ kind: 'document', document });
            navigate('newInvoice');
          }}
        />
      );
      break;
    case 'invoices':
      body = <ArchiveList />;
      break;
    case 'customers':
      body = (
        <MasterDataList
          kind="customer"
          records={masterData.customers}
          onReload={reloadMasterData}
        />
      );
      break;
    case 'articles':
      body = (
        <MasterDataList kind="article" records={masterData.articles} onReload={reloadMasterData} />
      );
      break;
    case 'check':
      body = <CheckScreen />;
      break;
    case 'settings':
      body = (
        <SettingsScreen
          masterData={masterData}
          onReloadMasterData={reloadMasterData}
          templates={templates}
          onReloadTemplates={reloadTemplates}
        />
      );
      break;
    case 'help':
      body = <HelpScreen />;
      break;
  }

  return (
    <div className={styles.root}>
      <nav className={styles.nav} aria-label={translate('nav.label')}>
        <div className={styles.brand}>
          <span className={styles.logo}>
            <LineIcon name="logo" size={30} />
          </span>
          <div>
            <p className={styles.brandName}>{translate('app.title')}</p>
            <p className={styles.brandSub}>E-Rechnung</p>
          </div>
        </div>
        <ul className={styles.navList}>
          {SCREENS.map((id) => (
            <li key={id}>
              <button
                type="button"
                className={mergeClasses(styles.navButton, id === screen && styles.navCurrent)}
                aria-current={id === screen ? 'page' : undefined}
                onClick={() => navigate(id)}
              >
                <LineIcon name={id} />
                <span>{translate(`nav.${id}`)}</span>
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <main
        className={styles.content}
        ref={contentRef}
        aria-labelledby={screen === 'start' ? 'start-title' : 'section-heading'}
      >
        <div className={styles.main}>
          {body}
          {screen === 'newInvoice' || openDocument !== undefined ? (
            <div hidden={screen !== 'newInvoice'}>
              <CurrentScreen.Provider value={screen === 'newInvoice'}>
                <NewInvoiceScreen
                  openDocument={openDocument}
                  onOpen={setOpenDocument}
                  onClose={() => setOpenDocument(undefined)}
                  masterData={masterData}
                  templates={templates}
                  onMasterDataChanged={reloadMasterData}
                  onTemplatesChanged={reloadTemplates}
                  onIssued={setIssuedDocument}
                />
              </CurrentScreen.Provider>
            </div>
          ) : null}
        </div>
        <p className={styles.disclaimer}>{translate('disclaimer')}</p>
      </main>
    </div>
  );
}
