import { Button } from '@fluentui/react-components';
import { FileDropZone } from '../components/file-drop-zone';
import { Notice, ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import { IssueScreen } from '../issue/issue-screen';
import type { OpenDocument } from '../shell/pending';
import { translate } from '../texts/translate';

/** The check screen's frame; the check itself arrives with the validation pipeline. */
export function PlaceholderScreen({ screen }: { screen: 'check' }) {
  const common = useCommonStyles();
  return (
    <div className={common.screen}>
      <ScreenHeading>{translate(`nav.${screen}`)}</ScreenHeading>
      <p className={common.intro}>{translate('check.intro')}</p>
      <SectionCard>
        <FileDropZone
          label={translate('check.pick')}
          accept=".xml,.pdf"
          hint={translate('check.dropHint')}
          busy={false}
          onFile={() => undefined}
        />
      </SectionCard>
    </div>
  );
}

/** The new-invoice screen's frame: document picker and the open hand-over. */
export function NewInvoiceScreen({
  openDocument,
  onClose,
}: {
  openDocument: OpenDocument | undefined;
  onClose: () => void;
}) {
  const common = useCommonStyles();
  if (!openDocument) {
    return (
      <div className={common.screen}>
        <ScreenHeading>{translate('nav.newInvoice')}</ScreenHeading>
        <p className={common.intro}>{translate('newInvoice.fromFile.intro')}</p>
        <SectionCard>
          <FileDropZone
            label={translate('newInvoice.fromFile')}
            accept=".docx,.docm,.xlsx,.xlsm,.csv,.pdf"
            hint={translate('templates.dropHint')}
            busy={false}
            onFile={() => undefined}
          />
        </SectionCard>
      </div>
    );
  }
  if (openDocument.kind === 'form' && openDocument.ok) {
    const source = openDocument.payload.source === 'word' ? 'word' : 'excel';
    return (
      <div className={common.screen}>
        <div>
          <Button onClick={onClose}>{translate('newInvoice.another')}</Button>
        </div>
        <ScreenHeading>
          {translate('import.title', { source: translate(`import.source.${source}`) })}
        </ScreenHeading>
        <IssueScreen ok payload={openDocument.payload} />
      </div>
    );
  }
  const code =
    openDocument.kind === 'error'
      ? openDocument.code
      : openDocument.kind === 'form' && !openDocument.ok
        ? openDocument.code
        : undefined;
  return (
    <div className={common.screen}>
      <div>
        <Button onClick={onClose}>{translate('newInvoice.another')}</Button>
      </div>
      <ScreenHeading>{translate('nav.newInvoice')}</ScreenHeading>
      {code !== undefined ? (
        <Notice intent="error">{translate('import.error', { code })}</Notice>
      ) : null}
    </div>
  );
}
