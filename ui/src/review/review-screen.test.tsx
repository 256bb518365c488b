// @vitest-environment jsdom
import { FluentProvider } from '@fluentui/react-components';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorLine, Finding, JsonRecord } from '../bridge/core-commands';
import {
  blankCustomer,
  blankSeller,
  type CustomerRecord,
  type SellerRecord,
} from '../records/records';
import type { TemplateRecord } from '../records/templates';
import { quittelTheme } from '../shell/theme';
import { duplicateIds, labelledByProblems } from '../test-support/a11y';
import { translate } from '../texts/translate';
import { ReviewScreen, type ReviewScreenProps } from './review-screen';

// jsdom has no layout: message bars only need the observer to exist, and the document view
// scrolls pieces into view.
globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
};
Element.prototype.scrollIntoView ??= function scrollIntoView(): void {};

afterEach(() => {
  cleanup();
  delete globalThis.__QUITTEL_SHELL__;
});

const DOCUMENT: JsonRecord = {
  schema: 'quittel-document/1',
  source: 'docx',
  fileName: 'RE-2025-0101.docx',
  blocks: [],
};

const SELLER: SellerRecord = {
  ...blankSeller(),
  name: 'Muster Elektro GmbH',
  street: 'Hauptstraße 5',
  postCode: '04109',
  city: 'Leipzig',
  vatId: 'DE123456788',
};

// A recognition where every field the editor needs was found with certainty.
const FIELDS: Record<string, string> = {
  typeCode: '380',
  number: 'RE-2025-0101',
  issueDate: '2025-01-15',
  deliveryDate: '2025-01-10',
  dueDate: '2025-02-14',
  currency: 'EUR',
  customerNumber: '1001',
  'seller.name': 'Muster Elektro GmbH',
  'seller.street': 'Hauptstraße 5',
  'seller.postCode': '04109',
  'seller.city': 'Leipzig',
  'seller.country': 'DE',
  'seller.vatId': 'DE123456788',
  'buyer.name': 'Bäckerei Korn GmbH',
  'buyer.street': 'Mühlweg 3',
  'buyer.postCode': '04103',
  'buyer.city': 'Leipzig',
  'buyer.country': 'DE',
  buyerType: 'company',
  taxCase: 'standard',
};

const recognition = () => ({
  invoice: {
    lines: [
      {
        id: '1',
        name: 'Wartung',
        quantity: '2',
        unitCode: 'HUR',
        netPrice: '50.00',
        vatRate: '19',
      },
    ],
  },
  buyerType: 'company',
  sellerIsSmallBusiness: false,
  taxCase: 'standard',
  fields: Object.fromEntries(
    Object.entries(FIELDS).map(([key, value]) => [
      key,
      { value, confidence: 1, sources: [], rule: 'label' },
    ]),
  ),
  stated: { net: { amount: '100.00' } },
  findings: [],
});

const calculation = {
  lines: [{ id: '1', netAmount: '100.00' }],
  vatBreakdown: [{ category: 'S', rate: '19', taxableAmount: '100.00', taxAmount: '19.00' }],
  totals: {
    lineNetTotal: '100.00',
    allowanceTotal: '0.00',
    chargeTotal: '0.00',
    taxExclusive: '100.00',
    taxTotal: '19.00',
    taxInclusive: '119.00',
    prepaid: '0.00',
    rounding: '0.00',
    payable: '119.00',
  },
};

const complete = (line: EditorLine) =>
  line.name.trim() !== '' && [line.qty, line.price, line.rate].every((v) => /^\d+(,\d+)?$/.test(v));

type Handler = (args: Record<string, unknown>) => unknown;
type Call = { command: string; args: Record<string, unknown> };

/**
 * Installs a fake back end that recognises `FIELDS`, derives totals from the lines and answers
 * the given sum findings. `overrides` replace single commands. Answers the list of calls.
 */
function fakeShell(sums: Finding[], overrides: Record<string, Handler> = {}, log: string[] = []) {
  const calls: Call[] = [];
  const handlers: Record<string, Handler> = {
    template_match: () => null,
    invoice_recognize: () => ({ ok: true, value: recognition() }),
    document_grid: () => [],
    invoice_review: (args) => {
      const values = args.values as Record<string, string>;
      const lines = args.lines as EditorLine[];
      return {
        build: {
          invoice: {
            number: values.number,
            lines: lines.map((line, index) => ({ id: String(index + 1), name: line.name })),
          },
          buyerType: values.buyerType,
          sellerIsSmallBusiness: false,
          taxCase: 'standard',
          customerNumber: values.customerNumber,
        },
        calculation: { ok: true, value: calculation },
        sums,
        linesComplete: lines.length > 0 && lines.every(complete),
      };
    },
    text_date: () => null,
    template_learn: (args) => ({
      version: 1,
      id: args.id,
      name: args.name,
      source: 'word',
      created: '2025-01-15T10:00:00.000Z',
      updated: '2025-01-15T10:00:00.000Z',
      uses: 0,
      fingerprint: ['0a1b2c3d'],
      anchors: {},
      fixed: {},
      renames: {},
      format: args.format,
    }),
    template_save: () => null,
    ...overrides,
  };
  globalThis.__QUITTEL_SHELL__ = {
    invoke: async (command, args) => {
      calls.push({ command, args: args as Record<string, unknown> });
      log.push(command);
      const handler = handlers[command];
      if (!handler) throw 'unknown-command';
      return handler(args as Record<string, unknown>);
    },
  };
  return calls;
}

const show = async (props: Partial<ReviewScreenProps> = {}) => {
  await act(async () => {
    render(
      <FluentProvider theme={quittelTheme}>
        <ReviewScreen document={DOCUMENT} templates={[]} seller={SELLER} {...props} />
      </FluentProvider>,
    );
  });
  await screen.findByRole('button', { name: translate('review.confirm') });
};

const confirmButton = () =>
  screen.getByRole('button', { name: translate('review.confirm') }) as HTMLButtonElement;

/** Waits until the derived figures have settled and the button shows `enabled`. */
const expectConfirm = (enabled: boolean) =>
  waitFor(() => expect(confirmButton().disabled).toBe(!enabled));

const click = (element: HTMLElement) =>
  act(async () => {
    fireEvent.click(element);
  });

const SUM_NET: Finding = {
  ruleId: 'RECOG-SUM-NET',
  severity: 'error',
  fields: [],
  message: 'Die Summe netto im Dokument (120,00 €) weicht ab.',
};
const SUM_MISSING: Finding = {
  ruleId: 'RECOG-SUM-MISSING',
  severity: 'warning',
  fields: [],
  message: 'Im Dokument steht keine Summe.',
};

const LINE_TOTAL: Finding = {
  ruleId: 'RECOG-LINE-TOTAL',
  severity: 'warning',
  fields: [],
  message: 'Position 1: Der Betrag im Dokument (120,00 €) weicht vom berechneten ab.',
};

describe('ReviewScreen', { timeout: 60000 }, () => {
  // A blocking sum finding holds confirming back until the user acknowledges the difference.
  it('needs the acknowledgement of a blocking sum finding', async () => {
    fakeShell([SUM_NET]);
    await show();
    await screen.findByText(SUM_NET.message);
    expect(screen.getByText(translate('review.sums.intro'))).toBeTruthy();
    await expectConfirm(false);
    const ack = screen.getByRole('checkbox', { name: translate('review.sums.ack') });
    await click(ack);
    await expectConfirm(true);
    // A re-check clears the acknowledgement again.
    await click(screen.getByRole('button', { name: translate('review.recheck') }));
    expect((ack as HTMLInputElement).checked).toBe(false);
    await expectConfirm(false);
  });

  // A line-level warning stays visible beside a blocking sum finding: it names the line
  // whose amount explains the difference.
  it('shows line warnings beside blocking sum findings', async () => {
    fakeShell([SUM_NET, LINE_TOTAL]);
    await show();
    await screen.findByText(SUM_NET.message);
    expect(screen.getByText(translate('review.sums.intro'))).toBeTruthy();
    expect(screen.getByText(LINE_TOTAL.message)).toBeTruthy();
    expect(screen.queryByText(translate('review.sums.ok'))).toBeNull();
    await expectConfirm(false);
  });

  // Warnings alone are listed but neither need an acknowledgement nor block.
  it('lets warnings pass', async () => {
    fakeShell([SUM_MISSING]);
    await show();
    await screen.findByText(SUM_MISSING.message);
    await expectConfirm(true);
    expect(screen.queryByRole('checkbox', { name: translate('review.sums.ack') })).toBeNull();
    expect(screen.queryByText(translate('review.sums.intro'))).toBeNull();
  });

  // Without findings and with a stated sum the user is told that the amounts agree.
  it('reports agreeing sums', async () => {
    fakeShell([]);
    await show();
    await screen.findByText(translate('review.sums.ok'));
    await expectConfirm(true);
  });

  // Without any line the editor says what a line needs and confirming is impossible.
  it('blocks confirming without lines', async () => {
    fakeShell([]);
    await show();
    await expectConfirm(true);
    expect(screen.queryByText(translate('review.linesIncomplete'))).toBeNull();
    await click(screen.getByRole('button', { name: translate('review.line.removeN', { n: 1 }) }));
    await screen.findByText(translate('review.linesIncomplete'));
    await expectConfirm(false);
    // A new line without price is still incomplete.
    await click(screen.getByRole('button', { name: translate('review.line.add') }));
    await waitFor(() =>
      expect(screen.getByRole('textbox', { name: translate('review.line.name', { n: 1 }) })),
    );
    expect(screen.getByText(translate('review.linesIncomplete'))).toBeTruthy();
    await expectConfirm(false);
  });

  // Confirming saves the template, then the customer, then hands on the payload.
  it('saves template and customer, then confirms the payload', async () => {
    const log: string[] = [];
    const calls = fakeShell([], {}, log);
    const saveCustomer = vi.fn(async (_customer: CustomerRecord) => {
      log.push('saveCustomer');
    });
    const onConfirm = vi.fn((_payload: JsonRecord) => {
      log.push('onConfirm');
    });
    const onTemplateSaved = vi.fn((_template: TemplateRecord) => {});
    await show({ saveCustomer, onConfirm, onTemplateSaved });
    await expectConfirm(true);
    await click(confirmButton());
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(1));

    // Without stored templates nothing is matched. (The derived values and the background
    // loading of the check's stylesheets are requested along the way.)
    const background = ['invoice_review', 'text_date', 'invoice_generate'];
    expect(log.filter((entry) => !background.includes(entry))).toEqual([
      'invoice_recognize',
      'document_grid',
      'template_learn',
      'template_save',
      'saveCustomer',
      'onConfirm',
    ]);
    const saved = calls.find((call) => call.command === 'template_save')!;
    const learned = JSON.parse(saved.args.json as string) as Record<string, unknown>;
    expect(saved.args.id).toBe(learned.id);
    expect(learned.name).toBe('Muster Elektro GmbH');
    expect(onTemplateSaved.mock.calls[0]![0].id).toBe(learned.id);

    const customer = saveCustomer.mock.calls[0]![0];
    expect(customer).toMatchObject({
      name: 'Bäckerei Korn GmbH',
      number: '1001',
      street: 'Mühlweg 3',
      type: 'company',
    });
    expect(customer.id).toMatch(/^k-/);

    expect(onConfirm.mock.calls[0]![0]).toEqual({
      schema: 'quittel-import/1',
      source: 'word',
      format: 'zugferd-en16931',
      buyerType: 'company',
      sellerIsSmallBusiness: false,
      invoice: { number: 'RE-2025-0101', lines: [{ id: '1', name: 'Wartung' }] },
      customerNumber: '1001',
    });
  });

  // An authority as buyer: XRechnung CII is proposed and the Leitweg-ID and the contact data
  // on both sides are listed as missing, in table order; confirming waits for them.
  it('asks an authority invoice for Leitweg-ID and contact data', async () => {
    const authority = recognition();
    authority.buyerType = 'authority';
    authority.fields.buyerType = { value: 'authority', confidence: 1, sources: [], rule: 'label' };
    fakeShell([], { invoice_recognize: () => ({ ok: true, value: authority }) });
    await show();
    const format = screen.getByRole('combobox', { name: translate('import.format') });
    expect((format as HTMLSelectElement).value).toBe('xrechnung-cii');
    expect(screen.getByText(translate('import.format.hint.xrechnung-cii'))).toBeTruthy();
    const labels = [
      'buyerReference',
      'seller.email',
      'seller.phone',
      'seller.contact',
      'buyer.email',
    ]
      .map((key) => translate(`review.field.${key}`))
      .join(', ');
    await screen.findByText(`${translate('review.missing')} ${labels}`);
    await expectConfirm(false);
  });

  // A typed date keeps its text in the input and is stored as the date the parser finds; text
  // that is no date is stored as typed. A piece picked from the document counts as typed, a
  // date field taking the first date in it.
  it('stores typed and picked dates', async () => {
    const calls = fakeShell([], {
      document_grid: () => [
        { id: 'p1', text: 'Rechnungsdatum: 01.03.2025', area: 'body', gy: 0, gx: 0 },
        { id: 'p2', text: 'Bäckerei Korn GmbH', area: 'body', gy: 1, gx: 0 },
      ],
      text_date: (args) =>
        ({ '1.3.25': '2025-03-01', 'Rechnungsdatum: 01.03.2025': '2025-03-01' })[
          args.text as string
        ] ?? (args.text === '01.03.2025' ? '2025-03-01' : null),
    });
    await show();
    const input = () =>
      document.querySelector('[data-field="issueDate"] input') as HTMLInputElement;
    const row = () => document.querySelector('[data-field="issueDate"]')!;
    const storedDate = () =>
      (
        calls.filter((call) => call.command === 'invoice_review').at(-1)!.args.values as Record<
          string,
          string
        >
      ).issueDate;
    expect(row().getAttribute('data-status')).toBe('ok');

    await act(async () => {
      fireEvent.change(input(), { target: { value: '1.3.25' } });
    });
    await waitFor(() => expect(storedDate()).toBe('2025-03-01'));
    expect(input().value).toBe('1.3.25');
    expect(row().getAttribute('data-status')).toBe('edited');

    await act(async () => {
      fireEvent.change(input(), { target: { value: ' bald ' } });
    });
    await waitFor(() => expect(storedDate()).toBe('bald'));
    expect(row().getAttribute('data-status')).toBe('edited');

    const label = translate('review.field.issueDate');
    await click(
      screen.getByRole('button', { name: translate('review.assign.label', { field: label }) }),
    );
    await screen.findByText(translate('review.assign.hint', { field: label }));
    await click(screen.getByRole('button', { name: 'Rechnungsdatum: 01.03.2025' }));
    await waitFor(() => expect(input().value).toBe('01.03.2025'));
    await waitFor(() => expect(storedDate()).toBe('2025-03-01'));
    expect(row().getAttribute('data-status')).toBe('edited');
    expect(screen.queryByText(translate('review.assign.hint', { field: label }))).toBeNull();
  });

  // Confirming again (after going back from the issuing screen) updates the template and the
  // customer saved the first time instead of adding a second of each.
  it('updates what it saved when confirmed again', async () => {
    const calls = fakeShell([]);
    const saveCustomer = vi.fn(async (_customer: CustomerRecord) => {});
    const onConfirm = vi.fn();
    await show({ saveCustomer, onConfirm });
    await expectConfirm(true);
    await click(confirmButton());
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(1));
    await click(confirmButton());
    await waitFor(() => expect(onConfirm).toHaveBeenCalledTimes(2));
    // After the first save the template exists: the controls offer to update it.
    expect(
      screen.getByRole('checkbox', { name: translate('review.template.rememberUpdate') }),
    ).toBeTruthy();
    expect(
      screen.queryByRole('checkbox', { name: translate('review.template.remember') }),
    ).toBeNull();
    expect(screen.queryByRole('textbox', { name: translate('review.template.name') })).toBeNull();
    const saves = calls.filter((call) => call.command === 'template_save');
    expect(saves).toHaveLength(2);
    expect(saves[1]!.args.id).toBe(saves[0]!.args.id);
    const learns = calls.filter((call) => call.command === 'template_learn');
    expect(learns[0]!.args.previous).toBeUndefined();
    expect(learns[1]!.args.previous).toMatchObject({ id: saves[0]!.args.id });
    expect(saveCustomer).toHaveBeenCalledTimes(2);
    expect(saveCustomer.mock.calls[1]![0].id).toBe(saveCustomer.mock.calls[0]![0].id);
  });

  // Master data reloaded elsewhere (a save on another screen, or the saves of confirming) hand
  // the screen a new seller object after the user has typed: it derives again under its current
  // revision, so confirming stays possible without another keystroke.
  it('derives again when the stored seller is renewed', async () => {
    const calls = fakeShell([]);
    const view = (seller: SellerRecord) => (
      <FluentProvider theme={quittelTheme}>
        <ReviewScreen document={DOCUMENT} templates={[]} seller={seller} />
      </FluentProvider>
    );
    let rerender: (ui: React.ReactElement) => void = () => undefined;
    await act(async () => {
      rerender = render(view(SELLER)).rerender;
    });
    await expectConfirm(true);
    const terms = screen.getByRole('textbox', { name: translate('review.field.paymentTerms') });
    await act(async () => {
      fireEvent.change(terms, { target: { value: 'Zahlbar sofort' } });
    });
    await expectConfirm(true);
    const before = calls.filter((call) => call.command === 'invoice_review').length;
    await act(async () => {
      rerender(view({ ...SELLER }));
    });
    await waitFor(() =>
      expect(calls.filter((call) => call.command === 'invoice_review').length).toBe(before + 1),
    );
    await expectConfirm(true);
  });

  // Two reviews at once (the invoice kept in the background while a template is learned) keep
  // their ids apart; names point at what exists, and the information button speaks German.
  it('keeps ids unique and names its controls', async () => {
    fakeShell([]);
    await act(async () => {
      render(
        <FluentProvider theme={quittelTheme}>
          <ReviewScreen document={DOCUMENT} templates={[]} seller={SELLER} />
          <ReviewScreen document={DOCUMENT} templates={[]} mode="learn" />
        </FluentProvider>,
      );
    });
    await screen.findByRole('button', { name: translate('review.confirm') });
    await screen.findByRole('button', { name: translate('review.template.save') });
    expect(duplicateIds()).toEqual([]);
    expect(labelledByProblems()).toEqual([]);
    expect(screen.getAllByRole('region', { name: translate('review.document') })).toHaveLength(2);
    const info = screen.getAllByRole('button', {
      name: `${translate('review.field.supplierNumber')} ${translate('review.help.button')}`,
    });
    expect(info).toHaveLength(2);
    expect(screen.queryAllByRole('button', { name: /information/i })).toEqual([]);
  });

  // The delivery country is optional, sits with the buyer and reaches the assembly with the
  // other editor values under its own key.
  it('hands a delivery country to the assembly', async () => {
    const calls = fakeShell([]);
    await show();
    const row = document.querySelector('[data-field="delivery.country"]')!;
    expect(row.getAttribute('data-status')).toBe('empty');
    expect(
      screen.getByRole('region', { name: translate('review.section.buyer') }).contains(row),
    ).toBe(true);
    const input = screen.getByRole('textbox', { name: translate('review.field.delivery.country') });
    await act(async () => {
      fireEvent.change(input, { target: { value: ' AT ' } });
    });
    await waitFor(() => {
      const last = calls.filter((call) => call.command === 'invoice_review').at(-1)!;
      expect((last.args.values as Record<string, string>)['delivery.country']).toBe('AT');
    });
    await expectConfirm(true);
  });

  // Allowances and charges on the whole invoice that the document prints are shown under the
  // lines, reach the assembly with the lines, and can be changed, added and removed there.
  it('hands the allowances and charges of the document to the assembly', async () => {
    const recognised = recognition();
    const calls = fakeShell([], {
      invoice_recognize: () => ({
        ok: true,
        value: {
          ...recognised,
          invoice: {
            ...recognised.invoice,
            allowances: [
              {
                amount: '5.00',
                reason: 'Rabatt 5 %',
                percent: '5',
                baseAmount: '100.00',
                vatRate: '19',
              },
            ],
          },
        },
      }),
    });
    await show();
    const lastAdjustments = () =>
      calls.filter((call) => call.command === 'invoice_review').at(-1)!.args.adjustments;
    await waitFor(() =>
      expect(lastAdjustments()).toEqual([
        {
          kind: 'allowance',
          reason: 'Rabatt 5 %',
          amount: '5,00',
          rate: '19',
          percent: '5',
          base: '100,00',
        },
      ]),
    );
    const amount = screen.getByRole('textbox', {
      name: translate('review.adjustment.amount', { n: 1 }),
    }) as HTMLInputElement;
    expect(amount.value).toBe('5,00');
    await act(async () => {
      fireEvent.change(amount, { target: { value: '4,00' } });
    });
    await click(screen.getByRole('button', { name: translate('review.adjustment.addCharge') }));
    await waitFor(() =>
      expect(lastAdjustments()).toEqual([
        {
          kind: 'allowance',
          reason: 'Rabatt 5 %',
          amount: '4,00',
          rate: '19',
          percent: '',
          base: '',
        },
        { kind: 'charge', reason: '', amount: '', rate: '19', percent: '', base: '' },
      ]),
    );
    await click(
      screen.getByRole('button', { name: translate('review.adjustment.remove', { n: 1 }) }),
    );
    await waitFor(() => expect(lastAdjustments()).toHaveLength(1));
  });

  // A stored customer of the same name (compared without case, accents and punctuation) is
  // recognised, fills what the document lacks and is updated on confirmation, keeping its id.
  it('updates the known customer', async () => {
    fakeShell([]);
    // "ae" is not "ä" with its accent removed: this one is another customer.
    const other: CustomerRecord = { ...blankCustomer('k-other'), name: 'BAECKEREI KORN GMBH' };
    const known: CustomerRecord = {
      ...blankCustomer('k-korn'),
      name: 'Bäckerei Korn G.m.b.H.',
      email: 'rechnung@korn.example',
    };
    const saveCustomer = vi.fn(async (_customer: CustomerRecord) => {});
    await show({ customers: [other, known], saveCustomer, onConfirm: () => {} });
    expect(screen.getByText(translate('md.customer.known', { name: known.name }))).toBeTruthy();
    const email = document.querySelector('[data-field="buyer.email"]')!;
    expect(email.getAttribute('data-status')).toBe('ok');
    expect((email.querySelector('input') as HTMLInputElement).value).toBe('rechnung@korn.example');
    await expectConfirm(true);
    await click(confirmButton());
    await waitFor(() => expect(saveCustomer).toHaveBeenCalledTimes(1));
    expect(saveCustomer.mock.calls[0]![0]).toMatchObject({
      id: 'k-korn',
      name: 'Bäckerei Korn GmbH',
      number: '1001',
      email: 'rechnung@korn.example',
    });
  });

  // A refused template save shows its code, keeps the screen and confirms nothing.
  it('stops at a failed template save', async () => {
    fakeShell([], {
      template_save: () => {
        throw 'template-limit';
      },
    });
    const saveCustomer = vi.fn(async () => {});
    const onConfirm = vi.fn();
    await show({ saveCustomer, onConfirm });
    await expectConfirm(true);
    await click(confirmButton());
    await screen.findByText(translate('review.template.saveError', { code: 'template-limit' }));
    expect(saveCustomer).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
    await expectConfirm(true);
  });

  // A refused customer save shows the flow text of its code and confirms nothing.
  it('stops at a failed customer save', async () => {
    fakeShell([]);
    const onConfirm = vi.fn();
    await show({
      saveCustomer: async () => {
        throw 'customer-limit';
      },
      onConfirm,
    });
    await expectConfirm(true);
    await click(confirmButton());
    const text =
      translate('flow.error.customer-limit') !== 'flow.error.customer-limit'
        ? translate('flow.error.customer-limit')
        : translate('md.saveError', { code: 'customer-limit' });
    await screen.findByText(text);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  // Learn mode lists only missing seller fields and cannot save without them.
  it('needs the seller data to learn a template', async () => {
    const partial = recognition();
    delete partial.fields['seller.city'];
    delete partial.fields['buyer.name'];
    delete partial.fields.issueDate;
    fakeShell([], { invoice_recognize: () => ({ ok: true, value: partial }) });
    await act(async () => {
      render(
        <FluentProvider theme={quittelTheme}>
          <ReviewScreen document={DOCUMENT} templates={[]} mode="learn" />
        </FluentProvider>,
      );
    });
    const save = (await screen.findByRole('button', {
      name: translate('review.template.save'),
    })) as HTMLButtonElement;
    await screen.findByText(
      `${translate('review.missing')} ${translate('review.field.seller.city')}`,
    );
    expect(save.disabled).toBe(true);
    expect(document.querySelector('[data-field="buyer.name"]')!.getAttribute('data-status')).toBe(
      'missing',
    );
  });

  // Learn mode: only the seller section counts, the template is saved and handed on.
  it('saves a template in learn mode', async () => {
    const calls = fakeShell([]);
    const onTemplateSaved = vi.fn((_template: TemplateRecord) => {});
    await act(async () => {
      render(
        <FluentProvider theme={quittelTheme}>
          <ReviewScreen
            document={DOCUMENT}
            templates={[]}
            mode="learn"
            onTemplateSaved={onTemplateSaved}
          />
        </FluentProvider>,
      );
    });
    const save = (await screen.findByRole('button', {
      name: translate('review.template.save'),
    })) as HTMLButtonElement;
    expect(screen.getByText(translate('review.intro.learn'))).toBeTruthy();
    expect(screen.queryByRole('button', { name: translate('review.confirm') })).toBeNull();
    const name = screen.getByRole('textbox', { name: translate('review.template.name') });
    await waitFor(() => expect(save.disabled).toBe(false));
    await act(async () => {
      fireEvent.change(name, { target: { value: '  ' } });
    });
    await waitFor(() => expect(save.disabled).toBe(true));
    await act(async () => {
      fireEvent.change(name, { target: { value: 'Wartungsrechnung' } });
    });
    await waitFor(() => expect(save.disabled).toBe(false));
    await click(save);
    await waitFor(() => expect(onTemplateSaved).toHaveBeenCalledTimes(1));
    expect(onTemplateSaved.mock.calls[0]![0].name).toBe('Wartungsrechnung');
    expect(calls.filter((call) => call.command === 'template_save')).toHaveLength(1);
    // No stored seller is passed in learn mode, so recognition runs without one.
    const recognize = calls.find((call) => call.command === 'invoice_recognize')!;
    expect(recognize.args.seller).toBeUndefined();
  });
});
