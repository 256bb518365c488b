// The complete set of back-end commands with their argument and result shapes.
// Every screen calls the back end through this map, so a name or argument typo is a type error.

export interface AppInfo {
  appVersion: string;
  mode: 'single' | 'managed' | 'office' | string;
}

export interface RegisterEntry {
  number: string;
  issueDate: string;
  buyer: string;
  total: string;
  currency: string;
  format: string;
  status: string;
  files: string[];
  createdAt: number;
}

export interface VerifyProblem {
  number: string;
  kind: 'chain' | 'missing' | 'changed' | 'unreferenced';
  file: string | null;
}

export interface VerifyResult {
  checked: number;
  ok: boolean;
  problems: VerifyProblem[];
}

export interface ArchiveDirInfo {
  path: string;
  defaultPath: string;
  isDefault: boolean;
  fixed: boolean;
}

export interface ArchiveMoveResult {
  path: string;
  copied: number;
  skipped: number;
}

export interface FinalizeRequest {
  number: string;
  issueDate: string;
  buyer: string;
  total: string;
  currency: string;
  format: string;
  xml: string;
  pdfBase64?: string;
}

export interface StoredFileResult {
  path: string;
  sha256: string;
}

export interface FinalizeResult {
  number: string;
  files: string[];
  chainHash: string;
  [member: string]: unknown;
}

type NoArgs = Record<string, never>;

export interface CommandMap {
  app_info: { args: NoArgs; result: AppInfo };
  seller_get: { args: NoArgs; result: string | null };
  seller_save: { args: { json: string }; result: null };
  customer_list: { args: NoArgs; result: string[] };
  customer_save: { args: { id: string; json: string }; result: null };
  customer_delete: { args: { id: string }; result: null };
  article_list: { args: NoArgs; result: string[] };
  article_save: { args: { id: string; json: string }; result: null };
  article_delete: { args: { id: string }; result: null };
  template_list: { args: NoArgs; result: string[] };
  template_save: { args: { id: string; json: string }; result: null };
  template_delete: { args: { id: string }; result: null };
  number_next: { args: { year: string }; result: string };
  invoice_finalize: { args: { request: FinalizeRequest }; result: FinalizeResult };
  invoice_list: { args: NoArgs; result: RegisterEntry[] };
  archive_dir_info: { args: NoArgs; result: ArchiveDirInfo };
  archive_dir_choose: { args: NoArgs; result: ArchiveMoveResult | null };
  archive_dir_reset: { args: NoArgs; result: ArchiveMoveResult };
  archive_verify: { args: NoArgs; result: VerifyResult };
  archive_export: { args: NoArgs; result: string };
  archive_reveal: { args: { path: string }; result: null };
  mail_compose: {
    args: { to: string; subject: string; body: string; attachment: string };
    result: 'outlook' | 'fallback' | string;
  };
  rulepack_manifest: { args: NoArgs; result: string };
  rulepack_read: { args: { path: string }; result: string };
  pending_import: { args: NoArgs; result: string | null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]['args'];
export type CommandResult<C extends CommandName> = CommandMap[C]['result'];

/** The command names in table order; compared with the back end's command table. */
export const COMMAND_NAMES = [
  'app_info',
  'seller_get',
  'seller_save',
  'customer_list',
  'customer_save',
  'customer_delete',
  'article_list',
  'article_save',
  'article_delete',
  'template_list',
  'template_save',
  'template_delete',
  'number_next',
  'invoice_finalize',
  'invoice_list',
  'archive_dir_info',
  'archive_dir_choose',
  'archive_dir_reset',
  'archive_verify',
  'archive_export',
  'archive_reveal',
  'mail_compose',
  'rulepack_manifest',
  'rulepack_read',
  'pending_import',
] as const satisfies readonly CommandName[];

/** Argument member names per command, as the back end decodes them. */
export const COMMAND_ARGUMENTS: { readonly [C in CommandName]: readonly (keyof CommandArgs<C>)[] } =
  {
    app_info: [],
    seller_get: [],
    seller_save: ['json'],
    customer_list: [],
    customer_save: ['id', 'json'],
    customer_delete: ['id'],
    article_list: [],
    article_save: ['id', 'json'],
    article_delete: ['id'],
    template_list: [],
    template_save: ['id', 'json'],
    template_delete: ['id'],
    number_next: ['year'],
    invoice_finalize: ['request'],
    invoice_list: [],
    archive_dir_info: [],
    archive_dir_choose: [],
    archive_dir_reset: [],
    archive_verify: [],
    archive_export: [],
    archive_reveal: ['path'],
    mail_compose: ['to', 'subject', 'body', 'attachment'],
    rulepack_manifest: [],
    rulepack_read: ['path'],
    pending_import: [],
  };
