import { ScreenHeading, useCommonStyles } from '../components/common';
import type { MasterData } from '../records/records';
import type { TemplateRecord } from '../records/templates';
import { translate } from '../texts/translate';
import { ArchiveFolderCard } from './archive-folder-card';
import { OfficeCard } from './office-card';
import { SellerForm } from './seller-form';
import { TemplateManager } from './template-manager';

export function SettingsScreen({
  masterData,
  onReloadMasterData,
  templates,
  onReloadTemplates,
}: {
  masterData: MasterData;
  onReloadMasterData: () => Promise<void>;
  templates: TemplateRecord[] | undefined;
  onReloadTemplates: () => Promise<void>;
}) {
  const common = useCommonStyles();
  return (
    <div className={common.screen}>
      <ScreenHeading>{translate('settings.title')}</ScreenHeading>
      {masterData.loaded ? (
        <SellerForm seller={masterData.seller} onSaved={onReloadMasterData} />
      ) : null}
      <ArchiveFolderCard />
      <OfficeCard />
      <TemplateManager templates={templates} onReload={onReloadTemplates} />
    </div>
  );
}
