import {
  Button,
  makeStyles,
  mergeClasses,
  shorthands,
  Spinner,
  tokens,
} from '@fluentui/react-components';
import { useRef, useState } from 'react';
import { translate } from '../texts/translate';

const useStyles = makeStyles({
  zone: {
    border: `2px dashed ${tokens.colorNeutralStroke1}`,
    borderRadius: tokens.borderRadiusXLarge,
    padding: '18px 20px',
    display: 'flex',
    flexDirection: 'column',
    alignItems: 'flex-start',
    gap: '10px',
    backgroundColor: tokens.colorNeutralBackground2,
    transitionProperty: 'border-color',
    transitionDuration: '120ms',
  },
  active: {
    ...shorthands.borderColor(tokens.colorBrandStroke1),
    backgroundColor: tokens.colorBrandBackground2,
  },
  hint: { margin: 0, fontSize: '13px', color: tokens.colorNeutralForeground3 },
  input: { display: 'none' },
});

/** A file picker button inside a zone that also takes the first dropped file. */
export function FileDropZone({
  label,
  accept,
  hint,
  busy,
  onFile,
}: {
  label: string;
  accept: string;
  hint: string;
  busy: boolean;
  onFile: (file: File) => void;
}) {
  const styles = useStyles();
  const input = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);
  return (
    <div
      className={mergeClasses(styles.zone, dragging && styles.active)}
      onDragOver={(event) => {
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(event) => {
        event.preventDefault();
        setDragging(false);
        const file = event.dataTransfer.files[0];
        if (file && !busy) onFile(file);
      }}
    >
      <Button appearance="primary" disabled={busy} onClick={() => input.current?.click()}>
        {label}
      </Button>
      <input
        ref={input}
        className={styles.input}
        type="file"
        accept={accept}
        aria-label={label}
        onChange={(event) => {
          const file = event.target.files?.[0];
          // Reset so that the same file can be chosen again.
          event.target.value = '';
          if (file) onFile(file);
        }}
      />
      {busy ? <Spinner size="tiny" label={translate('templates.reading')} /> : null}
      <p className={styles.hint}>{hint}</p>
    </div>
  );
}
