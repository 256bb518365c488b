import {
  Badge,
  Button,
  Field,
  Input,
  makeStyles,
  mergeClasses,
  Spinner,
  Table,
  TableBody,
  TableCell,
  TableHeader,
  TableHeaderCell,
  TableRow,
  tokens,
} from '@fluentui/react-components';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import {
  invokeCore,
  type Calculation,
  type IssueRequest,
  type JsonRecord,
} from '../bridge/core-commands';
import { archiveReveal, mailCompose } from '../bridge/operations';
import { Notice, SectionCard, useCommonStyles } from '../components/common';
import { formatCurrency, formatDecimal } from '../format';
import { ArchiveFolderCard } from '../screens/archive-folder-card';
import { errorText, rejectionCode, translate, translateOptional } from '../texts/translate';
import { FindingList } from './finding-list';
import {
  backEndOperations,
  issueInvoice,
  mailTexts,
  type IssueOperations,
  type IssueResult,
} from './issue-invoice';

/** The parse of a hand-over: the payload, or the code why there is none. */
export type PayloadParse = { ok: true; payload: JsonRecord } | { ok: false; code: string };

const useStyles = makeStyles({
  formatRow: { display: 'flex', alignItems: 'center', gap: '10px', flexWrap: 'wrap' },
  parties: {
    display: 'grid',
    gridTemplateColumns: 'repeat(auto-fit, minmax(280px, 1fr))',
    gap: '18px',
  },
  partyLines: { margin: 0, fontStyle: 'normal', lineHeight: '22px' },
  totals: {
    display: 'grid',
    gridTemplateColumns: 'max-content max-content',
    justifyContent: 'end',
    columnGap: '32px',
    rowGap: '6px',
    margin: 0,
  },
  nameColumn: { width: '38%' },
  vatColumn: { width: '12%' },
  // Header texts of number columns stand above the right-aligned numbers.
  headerEnd: { justifyContent: 'flex-end' },
  term: { color: tokens.colorNeutralForeground2 },
  amount: { margin: 0, textAlign: 'right', fontVariantNumeric: 'tabular-nums' },
  gross: { fontSize: '20px', fontWeight: 700, color: tokens.colorNeutralForeground1 },
  actions: { display: 'flex', alignItems: 'center', gap: '14px', flexWrap: 'wrap' },
  outcome: { display: 'flex', flexDirection: 'column', gap: '12px', outlineStyle: 'none' },
  files: {
    margin: 0,
    padding: 0,
    listStyle: 'none',
    display: 'flex',
    flexDirection: 'column',
    gap: '6px',
  },
  mailForm: { display: 'flex', alignItems: 'end', gap: '12px', flexWrap: 'wrap' },
  mailField: { flexGrow: 1, minWidth: '260px', maxWidth: '460px' },
  next: { display: 'flex', flexDirection: 'column', gap: '12px' },
});

const isRecord = (value: unknown): value is JsonRecord =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

const recordOf = (value: unknown): JsonRecord => (isRecord(value) ? value : {});

// Each payload object gets its own screen state: another payload starts afresh.
const payloadKeys = new WeakMap<object, number>();
let nextPayloadKey = 1;
function payloadKey(payload: object): number {
  let key = payloadKeys.get(payload);
  if (key === undefined) {
    key = nextPayloadKey++;
    payloadKeys.set(payload, key);
  }
  return key;
}

/**
 * Shows a hand-over payload and issues it on request. A failed parse, or a payload without
 * an invoice record, shows only the import error. `operations` replaces the back end in tests.
 */
export function IssueScreen(
  props: PayloadParse & {
    operations?: IssueOperations;
    /** Called once the invoice is issued: the payload must not be issued again. */
    onIssued?: () => void;
    /** Starts the next invoice; offered on the result screen. */
    onNext?: () => void;
  },
) {
  if (!props.ok) {
    return <Notice intent="error">{translate('import.error', { code: props.code })}</Notice>;
  }
  if (!isRecord(props.payload.invoice)) {
    return <Notice intent="error">{translate('import.error', { code: 'schema' })}</Notice>;
  }
  return (
    <IssueView
      key={payloadKey(props.payload)}
      payload={props.payload}
      invoice={props.payload.invoice}
      operations={props.operations}
      onIssued={props.onIssued}
      onNext={props.onNext}
    />
  );
}

function PartyCard({ label, id, party }: { label: string; id: string; party: JsonRecord }) {
  const styles = useStyles();
  const address = recordOf(party.address);
  const place = [text(address.postCode), text(address.city)].filter(Boolean).join(' ');
  const vatId = text(party.vatId);
  return (
    <SectionCard label={label} labelId={id}>
      <address className={styles.partyLines}>
        <strong>{text(party.name)}</strong>
        {text(address.line1) ? <div>{text(address.line1)}</div> : null}
        {place ? <div>{place}</div> : null}
        {vatId ? <div>{`USt-IdNr. ${vatId}`}</div> : null}
      </address>
    </SectionCard>
  );
}

function vatText(line: JsonRecord): string {
  const category = text(line.vatCategory);
  const rate = text(line.vatRate);
  return rate === '' ? category : `${category} ${rate} %`;
}

type MailState = { intent: 'info' | 'error'; text: string } | undefined;

function IssueView({
  payload,
  invoice,
  operations,
  onIssued,
  onNext,
}: {
  payload: JsonRecord;
  invoice: JsonRecord;
  operations?: IssueOperations;
  onIssued?: () => void;
  onNext?: () => void;
}) {
  const styles = useStyles();
  const common = useCommonStyles();
  const currency = text(invoice.currency) || 'EUR';
  const format = text(payload.format);
  const lines = Array.isArray(invoice.lines) ? invoice.lines.map(recordOf) : [];

  const [calculation, setCalculation] = useState<Calculation | undefined>();
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<IssueResult | undefined>();
  const [mailTo, setMailTo] = useState(() =>
    text(recordOf(recordOf(invoice.buyer).electronicAddress).value),
  );
  const [mailBusy, setMailBusy] = useState(false);
  const [mail, setMail] = useState<MailState>();
  const runningRef = useRef(false);
  const outcomeRef = useRef<HTMLDivElement>(null);

  // Totals for display only; issuing computes them again with the generation.
  useEffect(() => {
    let live = true;
    invokeCore('invoice_calculate', { invoice }).then(
      (result) => {
        if (live && isRecord(result) && result.ok === true) setCalculation(result.value);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [invoice]);

  // While the user reads the summary, the stylesheets for the check are loaded.
  useEffect(() => {
    const warmUp = (operations ?? backEndOperations).warmUp;
    if (!warmUp) return;
    const request: IssueRequest = {
      invoice,
      format: text(payload.format),
      buyerType: text(payload.buyerType),
      sellerIsSmallBusiness: payload.sellerIsSmallBusiness === true,
    };
    void warmUp(request);
  }, [invoice, payload, operations]);

  // The create button disappears or the result replaces the last one: keep the keyboard focus
  // on the outcome so that it is read and the next control is one Tab away.
  useEffect(() => {
    if (outcome) outcomeRef.current?.focus();
  }, [outcome]);

  const issue = async () => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setOutcome(undefined);
    const request: IssueRequest = {
      invoice,
      format: payload.format as string,
      buyerType: payload.buyerType as string,
      sellerIsSmallBusiness: payload.sellerIsSmallBusiness as boolean,
    };
    if (payload.customerNumber !== undefined) {
      request.customerNumber = payload.customerNumber as string;
    }
    const result = await issueInvoice(request, operations);
    runningRef.current = false;
    setRunning(false);
    setOutcome(result);
    if (result.status === 'done') onIssued?.();
  };

  const prepareMail = async (event: FormEvent) => {
    event.preventDefault();
    if (outcome?.status !== 'done' || outcome.files.length === 0) return;
    const issued = outcome.invoice;
    const { subject, body } = mailTexts({
      number: outcome.number,
      issueDate: text(issued.issueDate),
      payable: calculation?.totals.payable,
      currency: text(issued.currency) || currency,
      seller: text(recordOf(issued.seller).name),
    });
    setMailBusy(true);
    setMail(undefined);
    try {
      const answer = await mailCompose(mailTo.trim(), subject, body, outcome.files[0]!.path);
      setMail({
        intent: 'info',
        text: translate(answer === 'outlook' ? 'flow.mail.outlook' : 'flow.mail.fallback'),
      });
    } catch (reason) {
      setMail({ intent: 'error', text: errorText(rejectionCode(reason)) });
    } finally {
      setMailBusy(false);
    }
  };

  const money = (amount: string | undefined): string =>
    amount === undefined ? '–' : formatCurrency(amount, currency);
  const lineNet = (id: string): string => {
    const line = calculation?.lines.find((entry) => entry.id === id);
    return line ? formatCurrency(line.netAmount, currency) : '–';
  };
  const done = outcome?.status === 'done' ? outcome : undefined;

  return (
    <>
      <div className={styles.formatRow}>
        <Badge appearance="tint" color="brand" size="large">
          {translate(payload.source === 'word' ? 'import.source.word' : 'import.source.excel')}
        </Badge>
        <span>
          {translate('import.format')}
          {': '}
          <strong>{translateOptional(`import.format.${format}`) ?? format}</strong>
        </span>
      </div>

      <div className={styles.parties}>
        <PartyCard
          label={translate('import.seller')}
          id="issue-seller"
          party={recordOf(invoice.seller)}
        />
        <PartyCard
          label={translate('import.buyer')}
          id="issue-buyer"
          party={recordOf(invoice.buyer)}
        />
      </div>

      <SectionCard label={translate('import.lines')} labelId="issue-lines">
        <div className={common.tableWrap}>
          <Table aria-labelledby="issue-lines" size="small">
            <TableHeader>
              <TableRow>
                <TableHeaderCell className={styles.nameColumn}>
                  {translate('import.col.name')}
                </TableHeaderCell>
                <TableHeaderCell button={{ className: styles.headerEnd }}>
                  {translate('import.col.qty')}
                </TableHeaderCell>
                <TableHeaderCell button={{ className: styles.headerEnd }}>
                  {translate('import.col.price')}
                </TableHeaderCell>
                <TableHeaderCell className={styles.vatColumn}>
                  {translate('import.col.vat')}
                </TableHeaderCell>
                <TableHeaderCell button={{ className: styles.headerEnd }}>
                  {translate('import.col.net')}
                </TableHeaderCell>
              </TableRow>
            </TableHeader>
            <TableBody>
              {lines.map((line, index) => (
                <TableRow key={index}>
                  <TableCell>{text(line.name)}</TableCell>
                  <TableCell className={common.numeric}>
                    {formatDecimal(text(line.quantity))}
                  </TableCell>
                  <TableCell className={common.numeric}>
                    {text(line.netPrice) ? formatCurrency(text(line.netPrice), currency) : ''}
                  </TableCell>
                  <TableCell>{vatText(line)}</TableCell>
                  <TableCell className={common.numeric}>{lineNet(text(line.id))}</TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
        </div>
        <dl className={styles.totals} data-testid="issue-totals">
          <dt className={styles.term}>{translate('import.net')}</dt>
          <dd className={styles.amount}>{money(calculation?.totals.taxExclusive)}</dd>
          <dt className={styles.term}>{translate('import.vat')}</dt>
          <dd className={styles.amount}>{money(calculation?.totals.taxTotal)}</dd>
          <dt className={mergeClasses(styles.term, styles.gross)}>{translate('import.gross')}</dt>
          <dd className={mergeClasses(styles.amount, styles.gross)}>
            {money(calculation?.totals.payable)}
          </dd>
        </dl>
      </SectionCard>

      {!done ? (
        <>
          <ArchiveFolderCard compact />
          <div className={styles.actions}>
            <Button
              appearance="primary"
              size="large"
              disabled={running}
              onClick={() => void issue()}
            >
              {translate('flow.create')}
            </Button>
            {running ? <Spinner size="tiny" label={translate('flow.running')} /> : null}
          </div>
        </>
      ) : null}

      <div
        ref={outcomeRef}
        tabIndex={-1}
        aria-live="polite"
        className={styles.outcome}
        data-testid="issue-outcome"
      >
        {outcome?.status === 'invalid' ? (
          <>
            <Notice intent="error">{translate('flow.invalid')}</Notice>
            <FindingList findings={outcome.findings} label={translate('flow.invalid')} />
          </>
        ) : null}
        {outcome?.status === 'error' ? (
          <Notice intent="error">{errorText(outcome.code)}</Notice>
        ) : null}
        {done ? (
          <>
            <Notice intent="success">{translate('flow.done', { number: done.number })}</Notice>
            {done.renumberedFrom !== undefined ? (
              <Notice intent="info">
                {translate('flow.renumbered', { from: done.renumberedFrom, number: done.number })}
              </Notice>
            ) : null}
            {done.findings.length > 0 ? (
              <>
                <Notice intent="warning">{translate('flow.notes')}</Notice>
                <FindingList findings={done.findings} label={translate('flow.notes')} />
              </>
            ) : null}
          </>
        ) : null}
      </div>

      {done ? (
        <>
          <SectionCard label={translate('flow.files')} labelId="issue-files">
            <ul className={styles.files} aria-labelledby="issue-files">
              {done.files.map((file) => (
                <li key={file.path} className={common.mono}>
                  {file.path}
                </li>
              ))}
            </ul>
            {done.files.length > 0 ? (
              <div>
                <Button
                  onClick={() => void archiveReveal(done.files[0]!.path).catch(() => undefined)}
                >
                  {translate('flow.reveal')}
                </Button>
              </div>
            ) : null}
          </SectionCard>
          {done.files.length > 0 ? (
            <SectionCard label={translate('flow.mail.title')} labelId="issue-mail">
              <form className={styles.mailForm} onSubmit={(event) => void prepareMail(event)}>
                <Field label={translate('flow.mail.to')} className={styles.mailField}>
                  <Input
                    type="email"
                    value={mailTo}
                    onChange={(_event, data) => setMailTo(data.value)}
                  />
                </Field>
                <Button type="submit" appearance="primary" disabled={mailBusy}>
                  {translate('flow.mail.prepare')}
                </Button>
                {mailBusy ? <Spinner size="tiny" /> : null}
              </form>
              <div aria-live="polite">
                {mail ? <Notice intent={mail.intent}>{mail.text}</Notice> : null}
              </div>
            </SectionCard>
          ) : null}
          <div className={styles.next}>
            <p className={common.intro}>{translate('flow.correction')}</p>
            {onNext ? (
              <div>
                <Button appearance="primary" size="large" onClick={onNext}>
                  {translate('flow.next')}
                </Button>
              </div>
            ) : null}
          </div>
        </>
      ) : null}
    </>
  );
}
