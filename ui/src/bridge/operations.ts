// One-line wrappers around the back-end commands. Outside the desktop shell the master data
// and templates live in browser storage; every other operation is unavailable there.
import type {
  AppInfo,
  ArchiveDirInfo,
  ArchiveMoveResult,
  FinalizeRequest,
  FinalizeResult,
  RegisterEntry,
  VerifyResult,
} from './commands';
import { inDesktopShell, invokeCommand } from './shell';

export type RecordKind = 'customer' | 'article';

export const STORAGE_TEMPLATES = 'quittel.templates';
export const storageKey = (kind: 'seller' | RecordKind): string => `quittel.${kind}`;

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** Reads a stored id → JSON text map; missing or unreadable content counts as empty. */
function readMap(key: string): Record<string, string> {
  const raw = storage()?.getItem(key);
  if (!raw) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    const map: Record<string, string> = {};
    for (const [id, text] of Object.entries(parsed)) {
      if (typeof text === 'string') map[id] = text;
    }
    return map;
  } catch {
    return {};
  }
}

function writeMap(key: string, map: Record<string, string>): void {
  const store = storage();
  if (!store) throw 'store';
  try {
    store.setItem(key, JSON.stringify(map));
  } catch {
    throw 'store';
  }
}

async function mapList(key: string): Promise<string[]> {
  return Object.values(readMap(key));
}

async function mapSet(key: string, id: string, json: string): Promise<null> {
  const map = readMap(key);
  map[id] = json;
  writeMap(key, map);
  return null;
}

async function mapDelete(key: string, id: string): Promise<null> {
  const map = readMap(key);
  delete map[id];
  writeMap(key, map);
  return null;
}

export async function appInfo(): Promise<AppInfo | undefined> {
  if (!inDesktopShell()) return undefined;
  return invokeCommand('app_info', {});
}

export async function pendingImport(): Promise<string | undefined> {
  if (!inDesktopShell()) return undefined;
  const text = await invokeCommand('pending_import', {});
  return typeof text === 'string' ? text : undefined;
}

export const rulepackManifest = (): Promise<string> => invokeCommand('rulepack_manifest', {});
export const rulepackRead = (path: string): Promise<string> =>
  invokeCommand('rulepack_read', { path });
export const numberNext = (year: string): Promise<string> => invokeCommand('number_next', { year });
export const invoiceFinalize = (request: FinalizeRequest): Promise<FinalizeResult> =>
  invokeCommand('invoice_finalize', { request });

export async function invoiceList(): Promise<RegisterEntry[]> {
  if (!inDesktopShell()) return [];
  return invokeCommand('invoice_list', {});
}

export const archiveVerify = (): Promise<VerifyResult> => invokeCommand('archive_verify', {});
export const archiveExport = (): Promise<string> => invokeCommand('archive_export', {});
export const archiveReveal = (path: string): Promise<null> =>
  invokeCommand('archive_reveal', { path });

export async function archiveDirInfo(): Promise<ArchiveDirInfo | undefined> {
  if (!inDesktopShell()) return undefined;
  return invokeCommand('archive_dir_info', {});
}

export const archiveDirChoose = (): Promise<ArchiveMoveResult | null> =>
  invokeCommand('archive_dir_choose', {});
export const archiveDirReset = (): Promise<ArchiveMoveResult> =>
  invokeCommand('archive_dir_reset', {});
export const mailCompose = (
  to: string,
  subject: string,
  body: string,
  attachment: string,
): Promise<string> => invokeCommand('mail_compose', { to, subject, body, attachment });

export function templateList(): Promise<string[]> {
  return inDesktopShell() ? invokeCommand('template_list', {}) : mapList(STORAGE_TEMPLATES);
}

export function templateSave(id: string, json: string): Promise<null> {
  return inDesktopShell()
    ? invokeCommand('template_save', { id, json })
    : mapSet(STORAGE_TEMPLATES, id, json);
}

export function templateDelete(id: string): Promise<null> {
  return inDesktopShell()
    ? invokeCommand('template_delete', { id })
    : mapDelete(STORAGE_TEMPLATES, id);
}

export async function sellerGet(): Promise<string | undefined> {
  if (!inDesktopShell()) return storage()?.getItem(storageKey('seller')) ?? undefined;
  const text = await invokeCommand('seller_get', {});
  return typeof text === 'string' ? text : undefined;
}

export async function sellerSave(json: string): Promise<null> {
  if (inDesktopShell()) return invokeCommand('seller_save', { json });
  const store = storage();
  if (!store) throw 'store';
  try {
    store.setItem(storageKey('seller'), json);
  } catch {
    throw 'store';
  }
  return null;
}

export function recordList(kind: RecordKind): Promise<string[]> {
  if (!inDesktopShell()) return mapList(storageKey(kind));
  return kind === 'customer'
    ? invokeCommand('customer_list', {})
    : invokeCommand('article_list', {});
}

export function recordSave(kind: RecordKind, id: string, json: string): Promise<null> {
  if (!inDesktopShell()) return mapSet(storageKey(kind), id, json);
  return kind === 'customer'
    ? invokeCommand('customer_save', { id, json })
    : invokeCommand('article_save', { id, json });
}

export function recordDelete(kind: RecordKind, id: string): Promise<null> {
  if (!inDesktopShell()) return mapDelete(storageKey(kind), id);
  return kind === 'customer'
    ? invokeCommand('customer_delete', { id })
    : invokeCommand('article_delete', { id });
}
