import {
  Badge,
  Button,
  Checkbox,
  Field,
  InfoLabel,
  Input,
  makeStyles,
  mergeClasses,
  Select,
  Spinner,
  ToggleButton,
  tokens,
} from '@fluentui/react-components';
import { memo, useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import {
  invokeCore,
  type CoreCommandMap,
  type EditorAdjustment,
  type EditorLine,
  type Finding,
  type GridPiece,
  type JsonRecord,
  type Recognition,
  type ReviewDerived,
  type StatedSums,
} from '../bridge/core-commands';
import { templateSave } from '../bridge/operations';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import {
  reviewValuesToCustomer,
  reviewValuesToSeller,
  sellerToParty,
  type ArticleRecord,
  type CustomerRecord,
  type SellerRecord,
} from '../records/records';
import { parseTemplate, type TemplateRecord } from '../records/templates';
import {
  reasonText,
  rejectionCode,
  textLines,
  translate,
  translateOptional,
} from '../texts/translate';
import { warmUpGeneration } from '../issue/issue-invoice';
import { DocumentView } from './document-view';
import { AdjustmentsEditor, type AdjustmentKey } from './adjustments-editor';
import { LinesEditor } from './lines-editor';
import {
  blankAdjustment,
  blankLine,
  changeAdjustment,
  displayValue,
  importPayload,
  insertArticle,
  missingFields,
  newTemplateId,
  openReview,
  OUTPUT_FORMATS,
  REVIEW_SECTIONS,
  reviewField,
  reviewStatus,
  showDate,
  lineTableFindings,
  visibleRecognitionFindings,
  type FieldStatus,
  type ReviewField,
  type ReviewMode,
  type StatusContext,
} from './review-model';

const useStyles = makeStyles({
  // Side by side where both columns have their least width (320 and 420 px), stacked in a
  // narrower window: nothing may be cut off at the right edge of the cards.
  columns: { display: 'flex', flexWrap: 'wrap', gap: '20px', alignItems: 'flex-start' },
  documentColumn: {
    flexGrow: 1,
    flexBasis: '0',
    minWidth: 'min(320px, 100%)',
    alignSelf: 'stretch',
  },
  fieldsColumn: {
    flexGrow: 1.2,
    flexBasis: '0',
    minWidth: 'min(420px, 100%)',
    display: 'flex',
    flexDirection: 'column',
    gap: '16px',
  },
  fieldRow: {
    display: 'grid',
    gridTemplateColumns: 'minmax(0, 1fr) 92px 108px',
    columnGap: '10px',
    alignItems: 'end',
  },
  // Drop-down lists have no assign button: their long option texts take that room.
  narrow: { maxWidth: '520px' },
  selectRow: { gridTemplateColumns: 'minmax(0, 1fr) 92px' },
  badgeCell: { paddingBottom: '6px' },
  control: { width: '100%', minWidth: '0' },
  assign: { minWidth: '0' },
  help: { margin: '0 0 6px', lineHeight: '19px' },
  confirm: { alignSelf: 'flex-start', minWidth: '260px', height: '44px', fontSize: '16px' },
  stack: { display: 'flex', flexDirection: 'column', gap: '12px' },
  hint: { margin: 0, color: tokens.colorNeutralForeground2, lineHeight: '20px' },
  findingList: { margin: '4px 0 0', paddingLeft: '20px' },
});

const BADGE_COLORS: Record<Exclude<FieldStatus, 'empty'>, 'success' | 'warning' | 'danger'> = {
  ok: 'success',
  edited: 'success',
  check: 'warning',
  missing: 'danger',
};

export interface ReviewScreenProps {
  document: JsonRecord;
  templates: readonly TemplateRecord[];
  mode?: ReviewMode;
  onConfirm?: (payload: JsonRecord) => void;
  onTemplateSaved?: (template: TemplateRecord) => void;
  seller?: SellerRecord | undefined;
  customers?: readonly CustomerRecord[];
  articles?: readonly ArticleRecord[];
  saveCustomer?: (customer: CustomerRecord) => Promise<void>;
  saveSeller?: (seller: SellerRecord) => Promise<void>;
}

interface Opened {
  recognition: Recognition;
  template: TemplateRecord | undefined;
  pieces: GridPiece[];
  customer: CustomerRecord | undefined;
  fromMasterData: ReadonlySet<string>;
}

const fieldLabel = (key: string): string => translate(`review.field.${key}`);

/** Opens a document for review: template, recognition with the known seller, grid. */
async function openDocument(
  document: JsonRecord,
  templates: readonly TemplateRecord[],
  seller: SellerRecord | undefined,
): Promise<{
  recognition: Recognition;
  template: TemplateRecord | undefined;
  pieces: GridPiece[];
}> {
  const match =
    templates.length > 0
      ? await invokeCore('template_match', { document, templates: [...templates] })
      : null;
  const template = match ? templates[match.index] : undefined;
  const args: { document: JsonRecord; template?: unknown; seller?: JsonRecord } = { document };
  if (template) args.template = template;
  if (seller) args.seller = sellerToParty(seller) as unknown as JsonRecord;
  const [recognized, pieces] = await Promise.all([
    invokeCore('invoice_recognize', args),
    invokeCore('document_grid', { document }),
  ]);
  if (!recognized.ok)
    throw recognized.error.map((finding) => finding.message).join(' ') || 'document';
  return { recognition: recognized.value, template, pieces };
}

/** Checks and completes the values recognised in an invoice document, then hands them on. */
export function ReviewScreen(props: ReviewScreenProps) {
  const mode = props.mode ?? 'invoice';
  const [opened, setOpened] = useState<Opened | undefined>();
  const [openError, setOpenError] = useState<string | undefined>();
  const [state, setState] = useState<ReviewState | undefined>();

  useEffect(() => {
    let current = true;
    const seller = mode === 'invoice' ? props.seller : undefined;
    openDocument(props.document, props.templates, seller).then(
      ({ recognition, template, pieces }) => {
        if (!current) return;
        const start = openReview({
          recognition,
          template,
          mode,
          seller,
          customers: props.customers ?? [],
          fileName: typeof props.document.fileName === 'string' ? props.document.fileName : '',
          defaultTemplateName: translate('review.template.defaultName'),
        });
        setOpened({
          recognition,
          template,
          pieces,
          customer: start.customer,
          fromMasterData: start.fromMasterData,
        });
        setState({
          values: start.values,
          display: start.display,
          edited: new Set(),
          lines: start.lines,
          adjustments: start.adjustments,
          format: start.format,
          templateName: start.templateName,
          rememberTemplate: true,
          rememberCustomer: true,
          saveSeller: true,
          sumsAcknowledged: false,
          recheckedAt: undefined,
        });
      },
      (reason: unknown) => {
        if (current) setOpenError(translate('templates.readError', { reason: reasonText(reason) }));
      },
    );
    return () => {
      current = false;
    };
    // The screen is opened once per document; a new document mounts a fresh screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.document]);

  if (openError !== undefined) return <Notice intent="error">{openError}</Notice>;
  if (!opened || !state) return <Spinner label={translate('templates.reading')} />;
  return <ReviewEditor {...props} mode={mode} opened={opened} state={state} setState={setState} />;
}

interface ReviewState {
  values: Record<string, string>;
  display: Record<string, string>;
  edited: ReadonlySet<string>;
  lines: EditorLine[];
  adjustments: EditorAdjustment[];
  format: string;
  templateName: string;
  rememberTemplate: boolean;
  rememberCustomer: boolean;
  saveSeller: boolean;
  sumsAcknowledged: boolean;
  recheckedAt: Date | undefined;
}

type DeriveInput = {
  values: Record<string, string>;
  lines: EditorLine[];
  adjustments: EditorAdjustment[];
  seller?: JsonRecord;
  exemption?: string;
  stated?: StatedSums;
};

/**
 * Keeps the derived values (assembled invoice, totals, sum check) current. Requests are
 * coalesced: while one is running only the newest change waits, and answers to older requests
 * are dropped.
 */
function useDerived(revision: number) {
  const [derived, setDerived] = useState<{ answer: ReviewDerived; revision: number } | undefined>();
  const [failed, setFailed] = useState<number | undefined>();
  const queue = useRef<{
    running: boolean;
    latest: number;
    waiting: { input: DeriveInput; revision: number } | undefined;
  }>({ running: false, latest: -1, waiting: undefined });

  const run = useCallback(async (next: DeriveInput, forRevision: number) => {
    const q = queue.current;
    q.running = true;
    try {
      const answer = await invokeCore('invoice_review', next);
      if (forRevision === q.latest) {
        setDerived({ answer, revision: forRevision });
        setFailed(undefined);
      }
    } catch {
      if (forRevision === q.latest) setFailed(forRevision);
    }
    q.running = false;
    const waiting = q.waiting;
    if (waiting) {
      q.waiting = undefined;
      void run(waiting.input, waiting.revision);
    }
  }, []);

  // Called from the change itself (not from an effect), so the request leaves at once.
  const request = useCallback(
    (input: DeriveInput, forRevision: number) => {
      const q = queue.current;
      q.latest = forRevision;
      if (q.running) q.waiting = { input, revision: forRevision };
      else void run(input, forRevision);
    },
    [run],
  );

  return {
    derived: derived?.answer,
    current: derived?.revision === revision || failed === revision,
    failed: failed === revision,
    request,
  };
}

interface FieldRowProps {
  /** Makes the ids of this screen's inputs unique among several review screens. */
  idPrefix: string;
  field: ReviewField;
  display: string;
  stored: string;
  status: FieldStatus;
  picking: boolean;
  onTyped: (key: string, text: string) => void;
  onFocus: (key: string) => void;
  onTogglePick: (key: string) => void;
}

/** One review field: labelled input, status badge and the assign toggle. */
const FieldRow = memo(function FieldRow({
  idPrefix,
  field,
  display,
  stored,
  status,
  picking,
  onTyped,
  onFocus,
  onTogglePick,
}: FieldRowProps) {
  const styles = useStyles();
  const label = fieldLabel(field.key);
  const labelNode = field.info ? (
    <InfoLabel
      infoButton={{ 'aria-label': translate('review.help.button') }}
      info={
        <div>
          {textLines(translate(`review.help.${field.key}`)).map((line, index) =>
            line === '' ? (
              <br key={index} />
            ) : (
              <p key={index} className={styles.help}>
                {line}
              </p>
            ),
          )}
        </div>
      }
    >
      {label}
    </InfoLabel>
  ) : (
    label
  );
  const missingHelp =
    field.info && status === 'missing'
      ? translateOptional(`review.help.${field.key}.missing`)
      : undefined;
  let input;
  if (field.kind === 'select') {
    const options = field.options ?? [];
    input = (
      <Select
        id={`${idPrefix}-${field.key}`}
        className={styles.control}
        aria-label={label}
        value={stored}
        onFocus={() => onFocus(field.key)}
        onChange={(_, data) => onTyped(field.key, data.value)}
      >
        {options.includes(stored) ? null : <option value={stored}>{stored}</option>}
        {options.map((option) => (
          <option key={option} value={option}>
            {translate(`review.option.${field.key}.${option}`)}
          </option>
        ))}
      </Select>
    );
  } else {
    const placeholder =
      field.kind === 'date'
        ? 'TT.MM.JJJJ'
        : field.kind === 'period'
          ? 'TT.MM.JJJJ – TT.MM.JJJJ'
          : undefined;
    input = (
      <Input
        id={`${idPrefix}-${field.key}`}
        className={styles.control}
        value={display}
        placeholder={placeholder}
        onFocus={() => onFocus(field.key)}
        onChange={(_, data) => onTyped(field.key, data.value)}
      />
    );
  }
  return (
    <div
      className={mergeClasses(styles.fieldRow, field.kind === 'select' && styles.selectRow)}
      data-field={field.key}
      data-status={status}
    >
      <Field
        label={labelNode}
        required={field.required}
        validationMessage={missingHelp}
        validationState={missingHelp ? 'warning' : 'none'}
      >
        {input}
      </Field>
      <div className={styles.badgeCell}>
        {status !== 'empty' ? (
          <Badge appearance="tint" color={BADGE_COLORS[status]}>
            {translate(`review.status.${status}`)}
          </Badge>
        ) : null}
      </div>
      {field.kind !== 'select' ? (
        <div className={styles.badgeCell}>
          <ToggleButton
            size="small"
            className={styles.assign}
            checked={picking}
            aria-label={translate('review.assign.label', { field: label })}
            onClick={() => onTogglePick(field.key)}
          >
            {translate('review.assign')}
          </ToggleButton>
        </div>
      ) : null}
    </div>
  );
});

function ReviewEditor(
  props: ReviewScreenProps & {
    mode: ReviewMode;
    opened: Opened;
    state: ReviewState;
    setState: React.Dispatch<React.SetStateAction<ReviewState | undefined>>;
  },
) {
  const styles = useStyles();
  const common = useCommonStyles();
  const { mode, opened, state, setState } = props;
  const { recognition, template } = opened;
  const storedSeller = mode === 'invoice' ? props.seller : undefined;
  const [focused, setFocused] = useState<string | undefined>();
  const [picking, setPicking] = useState<string | undefined>();
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | undefined>();
  const [revision, setRevision] = useState(0);
  // A review can be open twice (the invoice kept in the background, a template being learned).
  const idPrefix = `review${useId()}`;
  // What this screen has already saved. A later save (confirming again after going back, or
  // after a failed step) updates these records instead of creating a second template or
  // customer for the same invoice.
  const savedTemplate = useRef<TemplateRecord | undefined>(undefined);
  // The template controls offer an update once a template exists, matched or saved here.
  const [templateSaved, setTemplateSaved] = useState<TemplateRecord | undefined>();
  const existingTemplate = templateSaved ?? template;
  const savedCustomer = useRef<CustomerRecord | undefined>(undefined);

  const knownParty = useMemo(
    () => (storedSeller ? (sellerToParty(storedSeller).party as unknown as JsonRecord) : undefined),
    [storedSeller],
  );
  const inputOf = useCallback(
    (current: ReviewState): DeriveInput => {
      const input: DeriveInput = {
        values: current.values,
        lines: current.lines,
        adjustments: current.adjustments,
        stated: recognition.stated,
      };
      if (knownParty) input.seller = knownParty;
      if (recognition.exemptionText !== undefined) input.exemption = recognition.exemptionText;
      return input;
    },
    [knownParty, recognition],
  );
  const { derived, current, failed, request } = useDerived(revision);

  // Every change goes through here, against the newest state even before React has rendered
  // it; changes of values and lines ask for new derived values right away.
  const latest = useRef(state);
  const revisionCounter = useRef(0);
  const apply = useCallback(
    (change: (previous: ReviewState) => ReviewState, rederive: boolean) => {
      const next = change(latest.current);
      latest.current = next;
      setState(next);
      if (!rederive) return;
      revisionCounter.current += 1;
      setRevision(revisionCounter.current);
      request(inputOf(next), revisionCounter.current);
    },
    [setState, request, inputOf],
  );
  const update = useCallback(
    (change: (previous: ReviewState) => ReviewState) => apply(change, true),
    [apply],
  );
  const setFlags = useCallback(
    (change: (previous: ReviewState) => ReviewState) => apply(change, false),
    [apply],
  );
  // Inputs from outside (the stored seller after master data were reloaded, the recognition)
  // are a change like any other: derive again under a new revision, or the screen would wait
  // for an answer to its current revision that never comes.
  useEffect(() => {
    revisionCounter.current += 1;
    setRevision(revisionCounter.current);
    request(inputOf(latest.current), revisionCounter.current);
  }, [request, inputOf]);
  const [parsing, setParsing] = useState(0);

  const statusContext: StatusContext = useMemo(
    () => ({
      values: state.values,
      edited: state.edited,
      fromMasterData: opened.fromMasterData,
      fields: recognition.fields,
      mode,
      format: state.format,
      seller: storedSeller,
    }),
    [state.values, state.edited, state.format, opened, recognition, mode, storedSeller],
  );
  // Statuses of every field, and the tints of their source pieces, change only with the values.
  const { statuses, tints } = useMemo(() => {
    const statuses = new Map<string, FieldStatus>();
    const tints = new Map<string, FieldStatus>();
    for (const section of REVIEW_SECTIONS) {
      for (const field of section.fields) {
        const fieldStatus = reviewStatus(field, statusContext);
        statuses.set(field.key, fieldStatus);
        if (fieldStatus === 'missing' || fieldStatus === 'empty') continue;
        for (const id of recognition.fields[field.key]?.sources ?? []) tints.set(id, fieldStatus);
      }
    }
    return { statuses, tints };
  }, [statusContext, recognition]);
  const focusedSources = useMemo(
    () => (focused ? (recognition.fields[focused]?.sources ?? []) : []),
    [focused, recognition],
  );

  const setTyped = useCallback(
    async (key: string, typed: string) => {
      const field = reviewField(key);
      const trimmed = typed.trim();
      update((previous) => ({
        ...previous,
        display: { ...previous.display, [key]: typed },
        values: { ...previous.values, [key]: trimmed },
        edited: new Set(previous.edited).add(key),
      }));
      if ((field?.kind === 'date' || field?.kind === 'period') && trimmed !== '') {
        setParsing((count) => count + 1);
        const parsed = await invokeCore('text_date', { text: trimmed, kind: field.kind }).catch(
          () => null,
        );
        setParsing((count) => count - 1);
        if (parsed !== null) {
          update((previous) =>
            previous.display[key] === typed
              ? { ...previous, values: { ...previous.values, [key]: parsed } }
              : previous,
          );
        }
      }
    },
    [update],
  );
  const onTyped = useCallback((key: string, text: string) => void setTyped(key, text), [setTyped]);
  const togglePick = useCallback(
    (key: string) => setPicking((current) => (current === key ? undefined : key)),
    [],
  );

  const pick = useCallback(
    async (piece: GridPiece) => {
      const key = picking;
      setPicking(undefined);
      if (!key) return;
      const field = reviewField(key);
      if (field?.kind === 'date') {
        const parsed = await invokeCore('text_date', { text: piece.text, kind: 'date' }).catch(
          () => null,
        );
        void setTyped(key, parsed !== null ? showDate(parsed) : piece.text);
      } else {
        void setTyped(key, piece.text);
      }
    },
    [picking, setTyped],
  );
  const onPick = useCallback((piece: GridPiece) => void pick(piece), [pick]);

  useEffect(() => {
    if (!picking) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setPicking(undefined);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [picking]);

  // ---- Derived figures ----
  const calculation = derived?.calculation.ok ? derived.calculation.value : undefined;
  const currency = (state.values.currency ?? '').trim() || 'EUR';
  const netAmounts = state.lines.map(
    (_, index) => calculation?.lines.find((line) => line.id === String(index + 1))?.netAmount,
  );
  const sums: Finding[] = derived?.sums ?? [];
  const blockingSums = sums.filter((finding) => finding.severity !== 'warning');
  const sumWarnings = sums.filter((finding) => finding.severity === 'warning');
  const statedAny =
    recognition.stated.net !== undefined ||
    recognition.stated.gross !== undefined ||
    (recognition.stated.taxes?.length ?? 0) > 0;
  const missing = missingFields(statusContext);
  const missingSeller = missingFields(statusContext, 'seller');
  const linesComplete = derived?.linesComplete ?? false;
  const calculationOk = calculation !== undefined && !failed;
  // Values still being parsed or derived must not be handed on.
  const settled = current && parsing === 0;
  const canConfirm =
    settled &&
    missing.length === 0 &&
    linesComplete &&
    calculationOk &&
    (blockingSums.length === 0 || state.sumsAcknowledged);
  // Once the invoice could be confirmed, the back end prepares the rule files that will check
  // it in the background, so that issuing does not begin with loading them.
  const warmedFormats = useRef(new Set<string>());
  useEffect(() => {
    if (mode !== 'invoice' || !canConfirm || !derived) return;
    if (warmedFormats.current.has(state.format)) return;
    warmedFormats.current.add(state.format);
    void warmUpGeneration({
      invoice: derived.build.invoice,
      format: state.format,
      buyerType: derived.build.buyerType,
      sellerIsSmallBusiness: derived.build.sellerIsSmallBusiness,
    });
  }, [mode, canConfirm, derived, state.format]);

  const hasLines = state.lines.length > 0;
  const recognitionFindings = useMemo(
    () => visibleRecognitionFindings(recognition.findings, hasLines ? 1 : 0),
    [recognition.findings, hasLines],
  );
  const tableFindings = useMemo(
    () => lineTableFindings(recognition.findings, derived?.sums),
    [recognition.findings, derived?.sums],
  );

  // ---- Saving ----
  const saveTemplate = async (): Promise<boolean> => {
    if (!derived) return false;
    const previous = savedTemplate.current ?? template;
    try {
      const args: CoreCommandMap['template_learn']['args'] = {
        document: props.document,
        values: state.values,
        lines: Array.isArray(derived.build.invoice.lines)
          ? (derived.build.invoice.lines as JsonRecord[])
          : [],
        name: state.templateName.trim(),
        id: previous?.id ?? newTemplateId(),
        format: state.format,
      };
      if (previous) {
        args.template = previous;
        args.previous = previous;
      }
      if (storedSeller) args.seller = sellerToParty(storedSeller) as unknown as JsonRecord;
      const learned = await invokeCore('template_learn', args);
      if (mode === 'invoice' && template) learned.uses = template.uses + 1;
      const record = parseTemplate(learned);
      if (!record) throw 'template';
      await templateSave(record.id, JSON.stringify(learned));
      savedTemplate.current = record;
      setTemplateSaved(record);
      props.onTemplateSaved?.(record);
      return true;
    } catch (reason) {
      setSaveError(translate('review.template.saveError', { code: rejectionCode(reason) }));
      return false;
    }
  };

  const masterDataError = (reason: unknown) => {
    const code = rejectionCode(reason);
    setSaveError(translateOptional(`flow.error.${code}`) ?? translate('md.saveError', { code }));
  };

  const confirm = async () => {
    if (!derived || saving) return;
    setSaving(true);
    setSaveError(undefined);
    try {
      if (state.rememberTemplate && !(await saveTemplate())) return;
      if (state.rememberCustomer && (state.values['buyer.name'] ?? '').trim() !== '') {
        try {
          const customer = reviewValuesToCustomer(
            state.values,
            savedCustomer.current ?? opened.customer,
          );
          await props.saveCustomer?.(customer);
          savedCustomer.current = customer;
        } catch (reason) {
          masterDataError(reason);
          return;
        }
      }
      if (!storedSeller && state.saveSeller && (state.values['seller.name'] ?? '').trim() !== '') {
        try {
          await props.saveSeller?.(
            reviewValuesToSeller(state.values, derived.build.sellerIsSmallBusiness),
          );
        } catch (reason) {
          masterDataError(reason);
          return;
        }
      }
      const source = typeof props.document.source === 'string' ? props.document.source : '';
      props.onConfirm?.(
        importPayload({ documentSource: source, format: state.format, build: derived.build }),
      );
    } finally {
      setSaving(false);
    }
  };

  const learnSave = async () => {
    if (saving) return;
    setSaving(true);
    setSaveError(undefined);
    try {
      await saveTemplate();
    } finally {
      setSaving(false);
    }
  };

  // ---- Line actions ----
  const changeLine = useCallback(
    (index: number, key: keyof EditorLine, value: string) =>
      update((previous) => ({
        ...previous,
        lines: previous.lines.map((line, i) => (i === index ? { ...line, [key]: value } : line)),
      })),
    [update],
  );
  const addLine = useCallback(
    () =>
      update((previous) => ({
        ...previous,
        lines: [...previous.lines, blankLine(previous.lines)],
      })),
    [update],
  );
  const removeLine = useCallback(
    (index: number) =>
      update((previous) => ({ ...previous, lines: previous.lines.filter((_, i) => i !== index) })),
    [update],
  );

  // ---- Allowances and charges on the whole invoice ----
  const changeAdjustmentAt = useCallback(
    (index: number, key: AdjustmentKey, value: string) =>
      update((previous) => ({
        ...previous,
        adjustments: previous.adjustments.map((adjustment, i) =>
          i === index ? changeAdjustment(adjustment, key, value) : adjustment,
        ),
      })),
    [update],
  );
  const addAdjustment = useCallback(
    (kind: EditorAdjustment['kind']) =>
      update((previous) => ({
        ...previous,
        adjustments: [...previous.adjustments, blankAdjustment(previous.lines, kind)],
      })),
    [update],
  );
  const removeAdjustment = useCallback(
    (index: number) =>
      update((previous) => ({
        ...previous,
        adjustments: previous.adjustments.filter((_, i) => i !== index),
      })),
    [update],
  );

  // ---- Rendering ----
  const totals = calculation
    ? {
        net: calculation.totals.taxExclusive,
        vat: calculation.totals.taxTotal,
        gross: calculation.totals.payable,
      }
    : undefined;

  // The parts of the screen a keystroke in the lines does not change are kept as they are.
  const topNotices = useMemo(
    () => (
      <>
        <Notice intent="info">
          {translate(mode === 'learn' ? 'review.intro.learn' : 'review.intro')}
        </Notice>
        {template ? (
          <Notice intent="success">
            {translate(mode === 'learn' ? 'review.template.exists' : 'review.template.matched', {
              name: template.name,
            })}
          </Notice>
        ) : null}
        {mode === 'invoice' && opened.customer ? (
          <Notice intent="success">
            {translate('md.customer.known', { name: opened.customer.name })}
          </Notice>
        ) : null}
        {mode === 'invoice' && !props.seller ? (
          <Notice intent="info">{translate('md.seller.missing')}</Notice>
        ) : null}
        {recognitionFindings.length > 0 ? (
          <Notice intent="warning">
            <ul className={styles.findingList}>
              {recognitionFindings.map((finding, index) => (
                <li key={index}>{finding.message}</li>
              ))}
            </ul>
          </Notice>
        ) : null}
      </>
    ),
    [mode, template, opened.customer, props.seller, recognitionFindings, styles],
  );
  const fieldsColumn = useMemo(
    () => (
      <div className={styles.fieldsColumn}>
        {REVIEW_SECTIONS.map((section) => (
          <SectionCard
            key={section.key}
            label={translate(`review.section.${section.key}`)}
            labelId={`${idPrefix}-section-${section.key}`}
          >
            {section.fields.map((field) => (
              <FieldRow
                key={field.key}
                idPrefix={idPrefix}
                field={field}
                display={
                  state.display[field.key] ?? displayValue(field, state.values[field.key] ?? '')
                }
                stored={state.values[field.key] ?? ''}
                status={statuses.get(field.key) ?? 'empty'}
                picking={picking === field.key}
                onTyped={onTyped}
                onFocus={setFocused}
                onTogglePick={togglePick}
              />
            ))}
          </SectionCard>
        ))}
      </div>
    ),
    [state.display, state.values, statuses, picking, onTyped, togglePick, styles, idPrefix],
  );

  // Handlers that read the newest state, for the parts kept between renders.
  const confirmRef = useRef(confirm);
  confirmRef.current = confirm;
  const learnSaveRef = useRef(learnSave);
  learnSaveRef.current = learnSave;
  const missingLabels = missing.map((field) => fieldLabel(field.key)).join(', ');
  const missingSellerLabels = missingSeller.map((field) => fieldLabel(field.key)).join(', ');
  const formatCard = useMemo(
    () => (
      <SectionCard label={translate('import.format')} labelId={`${idPrefix}-section-format`}>
        <div className={styles.stack}>
          <Field label={translate('import.format')} className={styles.narrow}>
            <Select
              value={state.format}
              onChange={(_, data) => update((previous) => ({ ...previous, format: data.value }))}
            >
              {OUTPUT_FORMATS.map((format) => (
                <option key={format} value={format}>
                  {translate(`import.format.${format}`)}
                </option>
              ))}
            </Select>
          </Field>
          <p className={styles.hint}>
            {translateOptional(`import.format.hint.${state.format}`) ?? ''}
          </p>
          {mode === 'invoice' ? (
            <>
              {missingLabels !== '' ? (
                <Notice intent="error">
                  {translate('review.missing')}{' '}
                  {missing.map((field) => fieldLabel(field.key)).join(', ')}
                </Notice>
              ) : null}
              {derived && !linesComplete ? (
                <Notice intent="error">{translate('review.linesIncomplete')}</Notice>
              ) : null}
              <Checkbox
                checked={state.rememberTemplate}
                label={translate(
                  existingTemplate ? 'review.template.rememberUpdate' : 'review.template.remember',
                )}
                onChange={(_, data) =>
                  setFlags((previous) => ({ ...previous, rememberTemplate: data.checked === true }))
                }
              />
              {state.rememberTemplate && !existingTemplate ? (
                <Field label={translate('review.template.name')} className={styles.narrow}>
                  <Input
                    value={state.templateName}
                    onChange={(_, data) =>
                      setFlags((previous) => ({ ...previous, templateName: data.value }))
                    }
                  />
                </Field>
              ) : null}
              <Checkbox
                checked={state.rememberCustomer}
                label={translate('md.customer.remember')}
                onChange={(_, data) =>
                  setFlags((previous) => ({ ...previous, rememberCustomer: data.checked === true }))
                }
              />
              {!props.seller ? (
                <Checkbox
                  checked={state.saveSeller}
                  label={translate('md.seller.fromInvoice')}
                  onChange={(_, data) =>
                    setFlags((previous) => ({ ...previous, saveSeller: data.checked === true }))
                  }
                />
              ) : null}
              {saveError !== undefined ? <Notice intent="error">{saveError}</Notice> : null}
              <Button
                appearance="primary"
                size="large"
                className={styles.confirm}
                disabled={!canConfirm || saving}
                onClick={() => void confirmRef.current()}
              >
                {translate('review.confirm')}
              </Button>
            </>
          ) : (
            <>
              <Field label={translate('review.template.name')} required className={styles.narrow}>
                <Input
                  value={state.templateName}
                  onChange={(_, data) =>
                    setFlags((previous) => ({ ...previous, templateName: data.value }))
                  }
                />
              </Field>
              {missingSellerLabels !== '' ? (
                <Notice intent="error">
                  {translate('review.missing')} {missingSellerLabels}
                </Notice>
              ) : null}
              {saveError !== undefined ? <Notice intent="error">{saveError}</Notice> : null}
              <Button
                appearance="primary"
                size="large"
                className={styles.confirm}
                disabled={
                  missingSellerLabels !== '' ||
                  state.templateName.trim() === '' ||
                  saving ||
                  !derived ||
                  !settled
                }
                onClick={() => void learnSaveRef.current()}
              >
                {translate(existingTemplate ? 'review.template.update' : 'review.template.save')}
              </Button>
            </>
          )}
        </div>
      </SectionCard>
    ),
    [
      mode,
      existingTemplate,
      props.seller,
      state.format,
      state.rememberTemplate,
      state.rememberCustomer,
      state.saveSeller,
      state.templateName,
      missingLabels,
      missingSellerLabels,
      linesComplete,
      derived === undefined,
      canConfirm,
      settled,
      saving,
      saveError,
      update,
      setFlags,
      styles,
      idPrefix,
    ],
  );

  return (
    <div className={common.screen} style={{ maxWidth: 'none' }}>
      {topNotices}
      <div className={styles.columns}>
        <div className={styles.documentColumn}>
          <DocumentView
            pieces={opened.pieces}
            tints={tints}
            focusedSources={focusedSources}
            pickingLabel={picking ? fieldLabel(picking) : undefined}
            onPick={onPick}
          />
        </div>
        {fieldsColumn}
      </div>
      <SectionCard label={translate('review.section.lines')} labelId={`${idPrefix}-section-lines`}>
        <LinesEditor
          lines={state.lines}
          netAmounts={netAmounts}
          currency={currency}
          totals={totals}
          articles={mode === 'invoice' ? (props.articles ?? []) : []}
          onChange={changeLine}
          onAdd={addLine}
          onRemove={removeLine}
          onArticle={(article) => {
            void invokeCore('invoice_editor_lines', {
              lines: [
                { name: '', description: '', qty: '1', unit: article.unit, price: '', rate: '' },
              ],
            })
              .then((converted) =>
                typeof converted[0]?.unitCode === 'string' ? converted[0].unitCode : 'C62',
              )
              .catch(() => 'C62')
              .then((unit) =>
                update((previous) => ({
                  ...previous,
                  lines: insertArticle(previous.lines, article, unit),
                })),
              );
          }}
          onRecheck={() =>
            update((previous) => ({
              ...previous,
              sumsAcknowledged: false,
              recheckedAt: new Date(),
            }))
          }
          adjustments={
            <AdjustmentsEditor
              adjustments={state.adjustments}
              onChange={changeAdjustmentAt}
              onAdd={addAdjustment}
              onRemove={removeAdjustment}
            />
          }
        />
        {tableFindings.length > 0 ? (
          <div data-testid="line-table-findings">
            <Notice intent="error">
              <ul className={styles.findingList}>
                {tableFindings.map((finding, index) => (
                  <li key={index}>{finding.message}</li>
                ))}
              </ul>
            </Notice>
          </div>
        ) : null}
      </SectionCard>
      {blockingSums.length > 0 ? (
        <Notice intent="error">
          {translate('review.sums.intro')}
          <ul className={styles.findingList}>
            {blockingSums.map((finding, index) => (
              <li key={index}>{finding.message}</li>
            ))}
          </ul>
          <Checkbox
            checked={state.sumsAcknowledged}
            label={translate('review.sums.ack')}
            onChange={(_, data) =>
              setFlags((previous) => ({ ...previous, sumsAcknowledged: data.checked === true }))
            }
          />
        </Notice>
      ) : null}
      {/* Warnings (a line whose amount differs from the document) are shown beside blocking
          findings too: they often name the line that causes the difference. */}
      {sumWarnings.length > 0 ? (
        <Notice intent="warning">
          <ul className={styles.findingList}>
            {sumWarnings.map((finding, index) => (
              <li key={index}>{finding.message}</li>
            ))}
          </ul>
        </Notice>
      ) : null}
      {sums.length === 0 && calculationOk && statedAny ? (
        <Notice intent="success">{translate('review.sums.ok')}</Notice>
      ) : null}
      {state.recheckedAt ? (
        <p className={common.small} aria-live="polite">
          {translate('review.recheck.at', {
            time: state.recheckedAt.toLocaleTimeString('de-DE'),
          })}
        </p>
      ) : null}
      {formatCard}
    </div>
  );
}
