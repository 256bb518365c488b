import { Button, Spinner } from '@fluentui/react-components';
import { useState } from 'react';
import type { JsonRecord } from '../bridge/core-commands';
import { recordSave, sellerSave } from '../bridge/operations';
import { Notice, ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import { IssueScreen } from '../issue/issue-screen';
import type { MasterData } from '../records/records';
import type { TemplateRecord } from '../records/templates';
import type { OpenDocument } from '../shell/pending';
import { translate } from '../texts/translate';
import { DocumentPicker } from './document-picker';
import { ReviewScreen } from './review-screen';

const documentSourceText = (source: unknown): string =>
  translate(
    source === 'word' || source === 'docx'
      ? 'import.source.word'
      : source === 'pdf'
        ? 'import.source.pdf'
        : 'import.source.excel',
  );

const documentKeys = new WeakMap<object, number>();
let nextDocumentKey = 0;
/** One review per opened document object: another document mounts a fresh review. */
function documentKey(document: object): number {
  let key = documentKeys.get(document);
  if (key === undefined) {
    nextDocumentKey += 1;
    key = nextDocumentKey;
    documentKeys.set(document, key);
  }
  return key;
}

/**
 * The new-invoice screen: the document picker, then the review of the opened document and,
 * once confirmed, the issuing screen. The review stays mounted (hidden) after confirmation so
 * that going back returns to exactly the same state.
 */
export function NewInvoiceScreen({
  openDocument,
  onOpen,
  onClose,
  masterData,
  templates,
  onMasterDataChanged,
  onTemplatesChanged,
  onIssued,
}: {
  openDocument: OpenDocument | undefined;
  onOpen: (document: OpenDocument) => void;
  onClose: () => void;
  masterData: MasterData;
  /** Nothing until the stored templates are loaded. */
  templates: readonly TemplateRecord[] | undefined;
  onMasterDataChanged: () => Promise<void>;
  onTemplatesChanged: () => Promise<void>;
  /** The open document was issued: it is finished and must not be issued again. */
  onIssued?: (document: OpenDocument) => void;
}) {
  const common = useCommonStyles();
  const [confirmed, setConfirmed] = useState<
    { document: unknown; payload: JsonRecord } | undefined
  >();
  // The confirmed payload that was issued: no way leads back to its review.
  const [issued, setIssued] = useState<JsonRecord | undefined>();

  if (!openDocument) {
    return (
      <div className={common.screen}>
        <ScreenHeading>{translate('nav.newInvoice')}</ScreenHeading>
        <p className={common.intro}>{translate('newInvoice.fromFile.intro')}</p>
        <SectionCard>
          <DocumentPicker
            label={translate('newInvoice.fromFile')}
            onDocument={(document) => {
              setConfirmed(undefined);
              onOpen({ kind: 'document', document });
            }}
          />
        </SectionCard>
      </div>
    );
  }

  const close = () => {
    setConfirmed(undefined);
    onClose();
  };
  const another = (
    <div>
      <Button onClick={close}>{translate('newInvoice.another')}</Button>
    </div>
  );

  if (openDocument.kind === 'form') {
    const source = openDocument.ok && openDocument.payload.source === 'word' ? 'word' : 'excel';
    return (
      <div className={common.screen}>
        {another}
        <ScreenHeading>
          {translate('import.title', { source: translate(`import.source.${source}`) })}
        </ScreenHeading>
        {openDocument.ok ? (
          <IssueScreen
            ok
            payload={openDocument.payload}
            onIssued={() => onIssued?.(openDocument)}
            onNext={close}
          />
        ) : (
          <IssueScreen ok={false} code={openDocument.code} />
        )}
      </div>
    );
  }

  if (openDocument.kind === 'error') {
    return (
      <div className={common.screen}>
        {another}
        <ScreenHeading>{translate('nav.newInvoice')}</ScreenHeading>
        <Notice intent="error">{translate('import.error', { code: openDocument.code })}</Notice>
      </div>
    );
  }

  // A document handed over at start may arrive before master data and templates are loaded:
  // the review waits for them, or it would offer to save a seller that is in fact stored.
  if (!masterData.loaded || templates === undefined) {
    return (
      <div className={common.screen}>
        <Spinner label={translate('templates.reading')} />
      </div>
    );
  }
  const document = openDocument.document;
  const payload = confirmed?.document === document ? confirmed.payload : undefined;
  const source = documentSourceText(document.source);
  return (
    <div className={common.screen} style={{ maxWidth: 'none' }}>
      {another}
      <ScreenHeading>
        {translate(payload ? 'import.title' : 'import.titleDocument', { source })}
      </ScreenHeading>
      <div hidden={payload !== undefined}>
        <ReviewScreen
          key={documentKey(document)}
          document={document}
          templates={templates}
          seller={masterData.seller}
          customers={masterData.customers}
          articles={masterData.articles}
          saveCustomer={async (customer) => {
            await recordSave('customer', customer.id, JSON.stringify(customer));
            await onMasterDataChanged();
          }}
          saveSeller={async (seller) => {
            await sellerSave(JSON.stringify(seller));
            await onMasterDataChanged();
          }}
          onTemplateSaved={() => void onTemplatesChanged()}
          onConfirm={(confirmedPayload) => setConfirmed({ document, payload: confirmedPayload })}
        />
      </div>
      {payload ? (
        <>
          {issued !== payload ? (
            <div>
              <Button onClick={() => setConfirmed(undefined)}>{translate('import.back')}</Button>
            </div>
          ) : null}
          <IssueScreen
            ok
            payload={payload}
            onIssued={() => {
              setIssued(payload);
              onIssued?.(openDocument);
            }}
            onNext={close}
          />
        </>
      ) : null}
    </div>
  );
}
