import { makeStyles, mergeClasses, tokens } from '@fluentui/react-components';
import { memo, useEffect, useId, useMemo, useRef } from 'react';
import type { GridPiece } from '../bridge/core-commands';
import { translate, translateOptional } from '../texts/translate';
import type { FieldStatus } from './review-model';

const useStyles = makeStyles({
  view: {
    position: 'sticky',
    top: '0',
    maxHeight: 'calc(100vh - 140px)',
    overflowY: 'auto',
    display: 'flex',
    flexDirection: 'column',
    gap: '4px',
    padding: '16px',
    borderRadius: tokens.borderRadiusXLarge,
    border: `1px solid ${tokens.colorNeutralStroke2}`,
    backgroundColor: tokens.colorNeutralBackground1,
    fontSize: '13px',
    lineHeight: '18px',
  },
  title: {
    margin: 0,
    fontSize: '12px',
    fontWeight: 700,
    letterSpacing: '0.08em',
    textTransform: 'uppercase',
    color: tokens.colorBrandForeground1,
  },
  hint: {
    margin: '0 0 6px',
    minHeight: '18px',
    color: tokens.colorBrandForeground1,
    fontWeight: 600,
  },
  area: {
    margin: '10px 0 2px',
    fontSize: '11px',
    fontWeight: 600,
    textTransform: 'uppercase',
    letterSpacing: '0.06em',
    color: tokens.colorNeutralForeground3,
  },
  row: { display: 'flex', flexWrap: 'wrap', gap: '4px 12px', alignItems: 'baseline' },
  piece: {
    padding: '1px 4px',
    borderRadius: tokens.borderRadiusSmall,
    border: '1px solid transparent',
    wordBreak: 'break-word',
    font: 'inherit',
    color: tokens.colorNeutralForeground1,
    backgroundColor: 'transparent',
    textAlign: 'left',
  },
  ok: { backgroundColor: tokens.colorPaletteGreenBackground2 },
  check: { backgroundColor: tokens.colorPaletteYellowBackground2 },
  focused: { border: `2px solid ${tokens.colorBrandStroke1}`, padding: '0 3px' },
  pickable: {
    cursor: 'pointer',
    border: `1px dashed ${tokens.colorBrandStroke1}`,
    ':hover': { backgroundColor: tokens.colorBrandBackground2 },
    ':focus-visible': { outline: `2px solid ${tokens.colorBrandStroke1}` },
  },
});

interface Row {
  area: string;
  pieces: GridPiece[];
  heading: boolean;
}

/** Consecutive pieces of the same area and grid row form a row; a heading opens each area run. */
export function groupRows(pieces: readonly GridPiece[]): Row[] {
  const rows: Row[] = [];
  for (const piece of pieces) {
    const last = rows[rows.length - 1];
    if (last && last.area === piece.area && last.pieces[0]?.gy === piece.gy) {
      last.pieces.push(piece);
    } else {
      rows.push({ area: piece.area, pieces: [piece], heading: !last || last.area !== piece.area });
    }
  }
  return rows;
}

/** The document beside the fields: tinted sources, outlined focus, click-to-assign. */
export const DocumentView = memo(function DocumentView({
  pieces,
  tints,
  focusedSources,
  pickingLabel,
  onPick,
}: {
  pieces: readonly GridPiece[];
  tints: ReadonlyMap<string, FieldStatus>;
  focusedSources: readonly string[];
  pickingLabel: string | undefined;
  onPick: (piece: GridPiece) => void;
}) {
  const styles = useStyles();
  const rows = useMemo(() => groupRows(pieces), [pieces]);
  const view = useRef<HTMLDivElement>(null);
  const focused = useMemo(() => new Set(focusedSources), [focusedSources]);
  const titleId = `${useId()}-title`;

  useEffect(() => {
    const first = focusedSources[0];
    const container = view.current;
    if (!first || !container) return;
    const element = container.querySelector(`[data-piece="${CSS.escape(first)}"]`);
    if (!(element instanceof HTMLElement) || typeof container.scrollTo !== 'function') return;
    // Only the document view scrolls: the field being edited must stay where it is.
    const top =
      element.getBoundingClientRect().top -
      container.getBoundingClientRect().top +
      container.scrollTop -
      (container.clientHeight - element.offsetHeight) / 2;
    container.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
  }, [focusedSources]);

  const picking = pickingLabel !== undefined;
  return (
    <div ref={view} className={styles.view} role="region" aria-labelledby={titleId}>
      <h3 id={titleId} className={styles.title}>
        {translate('review.document')}
      </h3>
      <p className={styles.hint} aria-live="polite">
        {picking ? translate('review.assign.hint', { field: pickingLabel }) : ''}
      </p>
      {rows.map((row, index) => (
        <div key={`${row.area}-${index}`}>
          {row.heading && translateOptional(`review.area.${row.area}`) !== undefined ? (
            <p className={styles.area}>{translateOptional(`review.area.${row.area}`)}</p>
          ) : null}
          <div className={styles.row}>
            {row.pieces.map((piece) => {
              const tint = tints.get(piece.id);
              const className = mergeClasses(
                styles.piece,
                (tint === 'ok' || tint === 'edited') && styles.ok,
                tint === 'check' && styles.check,
                focused.has(piece.id) && styles.focused,
                picking && styles.pickable,
              );
              return picking ? (
                <button
                  key={piece.id}
                  type="button"
                  data-piece={piece.id}
                  className={className}
                  onClick={() => onPick(piece)}
                >
                  {piece.text}
                </button>
              ) : (
                <span key={piece.id} data-piece={piece.id} className={className}>
                  {piece.text}
                </span>
              );
            })}
          </div>
        </div>
      ))}
    </div>
  );
});
