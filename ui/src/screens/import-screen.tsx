import { FileDropZone } from '../components/file-drop-zone';
import { Notice, ScreenHeading, SectionCard, useCommonStyles } from '../components/common';
import type { MasterData } from '../records/records';
import { translate } from '../texts/translate';
import { TableImportCard } from './table-import-card';
import { useState } from 'react';

/** The import screen: invoice from a file and the customer and article table imports. */
export function ImportScreen({
  masterData,
  onReload,
}: {
  masterData: MasterData;
  onReload: () => Promise<void>;
}) {
  const common = useCommonStyles();
  const [picked, setPicked] = useState(false);
  return (
    <div className={common.screen}>
      <ScreenHeading>{translate('nav.import')}</ScreenHeading>
      <SectionCard label={translate('import.invoice.title')} labelId="invoice-import-title">
        <p className={common.intro}>{translate('import.invoice.text')}</p>
        <FileDropZone
          label={translate('import.invoice.pick')}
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
