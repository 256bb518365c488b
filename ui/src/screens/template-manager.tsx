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
import { useState } from 'react';
import { templateDelete, templateSave } from '../bridge/operations';
import { FileDropZone } from '../components/file-drop-zone';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import { formatTimestampDate } from '../format';
import { renameTemplate, type TemplateRecord } from '../records/templates';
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
  rename: { display: 'flex', gap: '6px', alignItems: 'center' },
});

/** The learned invoice templates: set up a new one, rename and delete. */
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
  const [picked, setPicked] = useState(false);

  const saveRename = async (template: TemplateRecord, name: string): Promise<void> => {
    setBusy(true);
    setError(undefined);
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

  return (
    <SectionCard label={translate('templates.title')} labelId="templates-title">
      <p className={common.intro}>{translate('templates.intro')}</p>
      <FileDropZone
        label={translate('templates.add')}
        accept=".docx,.docm,.xlsx,.xlsm,.csv,.pdf"
        hint={translate('templates.dropHint')}
        busy={false}
        onFile={() => setPicked(true)}
      />
      {picked ? (
        <Notice intent="info">
          {translate('templates.readError', { reason: 'not-implemented' })}
        </Notice>
      ) : null}
      <div aria-live="polite">{error ? <Notice intent="error">{error}</Notice> : null}</div>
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
                <TableHeaderCell>{translate('templates.col.source')}</TableHeaderCell>
                <TableHeaderCell>{translate('templates.col.updated')}</TableHeaderCell>
                <TableHeaderCell>{translate('templates.col.uses')}</TableHeaderCell>
                <TableHeaderCell>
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
                            onClick={() => {
                              setConfirmId(undefined);
                              setRenaming({ id: template.id, name: template.name });
                            }}
                          >
                            {translate('templates.rename')}
                          </Button>
                          <Button
                            size="small"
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
