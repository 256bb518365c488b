// Learned invoice templates as the template manager sees them: parsing, loading and saving.
import { templateList } from '../bridge/operations';

export const TEMPLATE_VERSION = 1;

export interface TemplateAnchor {
  label: string;
  rel: 'same' | 'right' | 'below';
}

export interface TemplateRecord {
  version: 1;
  id: string;
  name: string;
  source: 'word' | 'excel' | 'pdf';
  created: string;
  updated: string;
  uses: number;
  fingerprint: string[];
  anchors: Record<string, TemplateAnchor>;
  fixed: Record<string, string>;
  renames: Record<string, string>;
  format?: string;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Validates a parsed JSON value as a template record; nothing when it is not one. */
export function parseTemplate(value: unknown): TemplateRecord | undefined {
  if (!isObject(value)) return undefined;
  if (value.version !== TEMPLATE_VERSION) return undefined;
  if (typeof value.id !== 'string' || typeof value.name !== 'string') return undefined;
  if (!Array.isArray(value.fingerprint)) return undefined;
  if (!isObject(value.anchors) || !isObject(value.fixed)) return undefined;
  const source = value.source === 'excel' || value.source === 'pdf' ? value.source : 'word';
  const record: TemplateRecord = {
    version: 1,
    id: value.id,
    name: value.name,
    source,
    created: typeof value.created === 'string' ? value.created : '',
    updated: typeof value.updated === 'string' ? value.updated : '',
    uses: typeof value.uses === 'number' && Number.isFinite(value.uses) ? value.uses : 0,
    fingerprint: value.fingerprint.filter((entry): entry is string => typeof entry === 'string'),
    anchors: value.anchors as Record<string, TemplateAnchor>,
    fixed: value.fixed as Record<string, string>,
    renames: isObject(value.renames) ? (value.renames as Record<string, string>) : {},
  };
  if (typeof value.format === 'string') record.format = value.format;
  return record;
}

const germanCollator = new Intl.Collator('de');

/** Parses stored template texts, skipping unreadable ones, sorted by name. */
export function readTemplates(texts: readonly unknown[]): TemplateRecord[] {
  const list: TemplateRecord[] = [];
  for (const text of texts) {
    if (typeof text !== 'string') continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      continue;
    }
    const record = parseTemplate(parsed);
    if (record) list.push(record);
  }
  return list.sort((a, b) => germanCollator.compare(a.name, b.name));
}

export async function loadTemplates(): Promise<TemplateRecord[]> {
  const texts = await templateList();
  return readTemplates(Array.isArray(texts) ? texts : []);
}

/** A renamed copy: trimmed new name (the old one when blank) and a fresh `updated` time. */
export function renameTemplate(
  template: TemplateRecord,
  newName: string,
  now: Date = new Date(),
): TemplateRecord {
  const name = newName.trim() || template.name;
  return { ...template, name, updated: now.toISOString() };
}
