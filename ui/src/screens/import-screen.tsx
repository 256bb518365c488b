import type { JsonRecord } from '../bridge/core-commands';
import { ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import type { MasterData } from '../records/records';
import { DocumentPicker } from '../review/document-picker';
import { translate } from '../texts/translate';
import { TableImportCard } from './table-import-card';

/** The import screen: invoice from a file and the customer and article table imports. */
export function ImportScreen({
  masterData,
  onReload,
  onDocument,
}: {
  masterData: MasterData;
  onReload: () => Promise<void>;
  onDocument: (document: JsonRecord) => void;
}) {
  const common = useCommonStyles();
  return (
    <div className={common.screen}>
      <ScreenHeading>{translate('nav.import')}</ScreenHeading>
      <SectionCard label={translate('import.invoice.title')} labelId="invoice-import-title">
        <p className={common.intro}>{translate('import.invoice.text')}</p>
        <DocumentPicker label={translate('import.invoice.pick')} onDocument={onDocument} />
      </SectionCard>
      {masterData.loaded ? (
        <>
          <TableImportCard
            kind="customer"
            customers={masterData.customers}
            articles={masterData.articles}
            onReload={onReload}
          />
          <TableImportCard
            kind="article"
            customers={masterData.customers}
            articles={masterData.articles}
            onReload={onReload}
          />
        </>
      ) : null}
    </div>
  );
}
