import {
  Badge,
  Button,
  Input,
  makeStyles,
  Spinner,
  Table,
  TableBody,
  TableCell,
  TableHeader,
  TableHeaderCell,
  TableRow,
  tokens,
} from '@fluentui/react-components';
import { useEffect, useRef, useState } from 'react';
import type { JsonRecord } from '../bridge/core-commands';
import { templateDelete, templateSave } from '../bridge/operations';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import { formatTimestampDate } from '../format';
import { renameTemplate, type TemplateRecord } from '../records/templates';
import { DocumentPicker } from '../review/document-picker';
import { ReviewScreen } from '../review/review-screen';
import { rejectionText, translate } from '../texts/translate';

const useStyles = makeStyles({
  actions: {
    display: 'flex',
    gap: '6px',
    justifyContent: 'flex-end',
    alignItems: 'center',
    flexWrap: 'wrap',
  },
  confirm: { fontSize: '13px', color: tokens.colorPaletteRedForeground1, fontWeight: 600 },
  rename: { display: 'flex', gap: '6px', alignItems: 'center', flexWrap: 'wrap' },
  renameInput: { flexGrow: 1, minWidth: '140px' },
  // The table lays its columns out from the header: the name takes what the others leave.
  sourceColumn: { width: '90px' },
  updatedColumn: { width: '140px' },
  usesColumn: { width: '90px' },
  actionsColumn: { width: '220px' },
  // At least a window high, so that its top can always be scrolled to while the review loads.
  learn: {
    display: 'flex',
    flexDirection: 'column',
    gap: '16px',
    scrollMarginTop: '16px',
    minHeight: '100vh',
  },
});

/**
 * The learned invoice templates: set up a new one from a sample invoice (the review screen in
 * learn mode takes the place of the card until the template is saved or the user goes back),
 * rename and delete.
 */
export function TemplateManager({
  templates,
  onReload,
}: {
  templates: TemplateRecord[] | undefined;
  onReload: () => Promise<void>;
}) {
  const styles = useStyles();
  const common = useCommonStyles();
  const [renaming, setRenaming] = useState<{ id: string; name: string } | undefined>();
  const [confirmId, setConfirmId] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | undefined>();
  // The sample document being learned; while set, the review replaces the card.
  const [learning, setLearning] = useState<JsonRecord | undefined>();
  const [savedName, setSavedName] = useState<string | undefined>();
  const learnRef = useRef<HTMLDivElement>(null);
  const backRef = useRef<HTMLButtonElement>(null);

  // The review opens below the other settings cards: bring its top into view, and give the
  // keyboard focus (which sat on the picker that is gone now) to the way back.
  useEffect(() => {
    if (!learning) return;
    learnRef.current?.scrollIntoView?.({ block: 'start' });
    backRef.current?.focus({ preventScroll: true });
  }, [learning]);

  const startLearning = (document: JsonRecord): void => {
    setSavedName(undefined);
    setError(undefined);
    setRenaming(undefined);
    setConfirmId(undefined);
    setLearning(document);
  };

  const learned = (template: TemplateRecord): void => {
    setSavedName(template.name);
    setLearning(undefined);
    void onReload();
  };

  const saveRename = async (template: TemplateRecord, name: string): Promise<void> => {
    setBusy(true);
    setError(undefined);
    setSavedName(undefined);
    try {
      const renamed = renameTemplate(template, name);
      await templateSave(renamed.id, JSON.stringify(renamed));
      setRenaming(undefined);
      await onReload();
    } catch (reason) {
      setError(rejectionText(reason, 'review.template.saveError'));
    } finally {
      setBusy(false);
    }
  };

  const remove = async (id: string): Promise<void> => {
    setBusy(true);
    setError(undefined);
    setSavedName(undefined);
    try {
      await templateDelete(id);
      setConfirmId(undefined);
      await onReload();
    } catch (reason) {
      setError(rejectionText(reason));
    } finally {
      setBusy(false);
    }
  };

  if (learning) {
    return (
      <div ref={learnRef} className={styles.learn}>
        <div>
          <Button ref={backRef} onClick={() => setLearning(undefined)}>
            {translate('templates.back')}
          </Button>
        </div>
        <ReviewScreen
          document={learning}
          templates={templates ?? []}
          mode="learn"
          onTemplateSaved={learned}
        />
      </div>
    );
  }

  return (
    <SectionCard label={translate('templates.title')} labelId="templates-title">
      <p className={common.intro}>{translate('templates.intro')}</p>
      <div aria-live="polite">
        {savedName !== undefined ? (
          <Notice intent="success">{translate('templates.saved', { name: savedName })}</Notice>
        ) : null}
        {error ? <Notice intent="error">{error}</Notice> : null}
      </div>
      <DocumentPicker label={translate('templates.add')} onDocument={startLearning} />
      {templates === undefined ? (
        <Spinner size="small" />
      ) : templates.length === 0 ? (
        <p className={common.small}>{translate('templates.none')}</p>
      ) : (
        <div className={common.tableWrap}>
          <Table aria-labelledby="templates-title">
            <TableHeader>
              <TableRow>
                <TableHeaderCell>{translate('templates.col.name')}</TableHeaderCell>
                <TableHeaderCell className={styles.sourceColumn}>
                  {translate('templates.col.source')}
                </TableHeaderCell>
                <TableHeaderCell className={styles.updatedColumn}>
                  {translate('templates.col.updated')}
                </TableHeaderCell>
                <TableHeaderCell className={styles.usesColumn}>
                  {translate('templates.col.uses')}
                </TableHeaderCell>
                <TableHeaderCell className={styles.actionsColumn}>
                  <span className="visually-hidden">{translate('templates.col.actions')}</span>
                </TableHeaderCell>
              </TableRow>
            </TableHeader>
            <TableBody>
              {templates.map((template) => (
                <TableRow key={template.id}>
                  <TableCell className={common.strong}>
                    {renaming?.id === template.id ? (
                      <form
                        className={styles.rename}
                        onSubmit={(event) => {
                          event.preventDefault();
                          void saveRename(template, renaming.name);
                        }}
                      >
                        <Input
                          className={styles.renameInput}
                          aria-label={translate('templates.rename.label')}
                          value={renaming.name}
                          autoFocus
                          onChange={(_event, data) =>
                            setRenaming({ id: template.id, name: data.value })
                          }
                          onKeyDown={(event) => {
                            if (event.key === 'Escape') setRenaming(undefined);
                          }}
                        />
                        <Button size="small" appearance="primary" type="submit" disabled={busy}>
                          {translate('templates.rename.save')}
                        </Button>
                        <Button size="small" type="button" onClick={() => setRenaming(undefined)}>
                          {translate('md.cancel')}
                        </Button>
                      </form>
                    ) : (
                      template.name
                    )}
                  </TableCell>
                  <TableCell>
                    <Badge appearance="tint" color="brand">
                      {translate(`templates.source.${template.source}`)}
                    </Badge>
                  </TableCell>
                  <TableCell>{formatTimestampDate(template.updated)}</TableCell>
                  <TableCell>{template.uses}</TableCell>
                  <TableCell>
                    <div className={styles.actions}>
                      {confirmId === template.id ? (
                        <>
                          <span className={styles.confirm}>
                            {translate('templates.delete.confirm')}
                          </span>
                          <Button
                            size="small"
                            appearance="primary"
                            disabled={busy}
                            onClick={() => void remove(template.id)}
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
                            aria-label={`${translate('templates.rename')}: ${template.name}`}
                            onClick={() => {
                              setConfirmId(undefined);
                              setRenaming({ id: template.id, name: template.name });
                            }}
                          >
                            {translate('templates.rename')}
                          </Button>
                          <Button
                            size="small"
                            aria-label={`${translate('templates.delete')}: ${template.name}`}
                            onClick={() => {
                              setRenaming(undefined);
                              setConfirmId(template.id);
                            }}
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
        </div>
      )}
    </SectionCard>
  );
}
