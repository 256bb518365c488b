import { useState } from 'react';
import { invokeCore, type JsonRecord } from '../bridge/core-commands';
import { toBase64 } from '../bridge/base64';
import { Notice } from '../components/common';
import { FileDropZone } from '../components/file-drop-zone';
import { rejectionCode, translate, translateOptional } from '../texts/translate';

export const DOCUMENT_ACCEPT = '.docx,.docm,.xlsx,.xlsm,.csv,.pdf';

/** Reads a file into a source document; the reader's findings come back as one text. */
export async function readDocument(
  file: File,
): Promise<{ ok: true; document: JsonRecord } | { ok: false; text: string }> {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const result = await invokeCore('document_read', { name: file.name, data: toBase64(bytes) });
    if (result.ok) return { ok: true, document: result.value };
    return { ok: false, text: result.error.map((finding) => finding.message).join(' ') };
  } catch (reason) {
    // A code with a text of its own (not available outside the program) says it all.
    const code = rejectionCode(reason);
    return {
      ok: false,
      text:
        translateOptional(`flow.error.${code}`) ??
        translate('templates.readError', { reason: code }),
    };
  }
}

/** The button and drop zone that open an invoice document (Word, Excel, CSV or PDF). */
export function DocumentPicker({
  label,
  onDocument,
}: {
  label: string;
  onDocument: (document: JsonRecord) => void;
}) {
  const [reading, setReading] = useState(false);
  const [error, setError] = useState<string | undefined>();
  const onFile = async (file: File) => {
    setReading(true);
    setError(undefined);
    const result = await readDocument(file);
    setReading(false);
    if (result.ok) onDocument(result.document);
    else setError(result.text);
  };
  return (
    <>
      <FileDropZone
        label={label}
        accept={DOCUMENT_ACCEPT}
        hint={translate('templates.dropHint')}
        busy={reading}
        onFile={(file) => void onFile(file)}
      />
      {error !== undefined ? <Notice intent="error">{error}</Notice> : null}
    </>
  );
}
