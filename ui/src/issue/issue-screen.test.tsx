// @vitest-environment jsdom
import { FluentProvider } from '@fluentui/react-components';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_MASTER_DATA } from '../records/records';
import { NewInvoiceScreen } from '../review/new-invoice-screen';
import { quittelTheme } from '../shell/theme';
import { translate } from '../texts/translate';
import { IssueScreen, type PayloadParse } from './issue-screen';

// jsdom has no layout: message bars only need the observer to exist.
globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
};

afterEach(() => {
  cleanup();
  delete globalThis.__QUITTEL_SHELL__;
});

const ARCHIVE = '/home/anna/Quittel/Rechnungen';

const payload = (format = 'xrechnung-cii') => ({
  schema: 'quittel-import/1',
  source: 'word',
  format,
  buyerType: 'company',
  sellerIsSmallBusiness: false,
  invoice: {
    typeCode: '380',
    number: '',
    issueDate: '2025-03-01',
    currency: 'EUR',
    seller: {
      name: 'Muster GmbH',
      vatId: 'DE123456788',
      address: { line1: 'Hauptstraße 5', postCode: '04109', city: 'Leipzig', countryCode: 'DE' },
    },
    buyer: {
      name: 'Kunde AG',
      electronicAddress: { value: ' einkauf@kunde.example ', scheme: 'EM' },
      address: { line1: 'Ring 1', postCode: '10115', city: 'Berlin', countryCode: 'DE' },
    },
    lines: [
      {
        id: '1',
        name: 'Beratung',
        quantity: '2.5',
        unitCode: 'HUR',
        netPrice: '50.00',
        vatCategory: 'S',
        vatRate: '19',
      },
    ],
  },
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

type Handler = (args: Record<string, unknown>) => unknown;

/** Installs a fake shell; `overrides` replace single commands. Answers the list of calls. */
function fakeShell(overrides: Record<string, Handler> = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const handlers: Record<string, Handler> = {
    invoice_calculate: () => ({ ok: true, value: calculation }),
    archive_dir_info: () => ({
      path: ARCHIVE,
      defaultPath: ARCHIVE,
      isDefault: true,
      fixed: false,
    }),
    number_next: (args) => `RE-${String(args.year)}-00001`,
    invoice_generate: (args) => {
      const request = args.request as { invoice: Record<string, unknown> };
      return { ok: true, findings: [], invoice: request.invoice, calculation, xml: '<Invoice/>' };
    },
    invoice_finalize: (args) => {
      const request = args.request as { number: string };
      return {
        number: request.number,
        files: [`${ARCHIVE}/2025/${request.number}.xml`],
        chainHash: 'a'.repeat(64),
      };
    },
    archive_reveal: () => null,
    mail_compose: () => 'outlook',
    ...overrides,
  };
  globalThis.__QUITTEL_SHELL__ = {
    invoke: async (command, args) => {
      calls.push({ command, args: args as Record<string, unknown> });
      const handler = handlers[command];
      if (!handler) throw 'unknown-command';
      return handler(args as Record<string, unknown>);
    },
  };
  return calls;
}

const show = async (parse: PayloadParse) => {
  await act(async () => {
    render(
      <FluentProvider theme={quittelTheme}>
        <IssueScreen {...parse} />
      </FluentProvider>,
    );
  });
};

const create = async () => {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: translate('flow.create') }));
  });
};

const commands = (calls: { command: string }[]) => calls.map((call) => call.command);

describe('IssueScreen', () => {
  // The payload is shown with computed totals; issuing stores it, then the files can be
  // revealed and a mail prepared with the first file, the trimmed recipient and the totals.
  it('issues, lists the files and prepares the mail', async () => {
    const calls = fakeShell();
    await show({ ok: true, payload: payload() });

    expect(screen.getByText('Word')).toBeTruthy();
    expect(screen.getByText('XRechnung (CII)').tagName).toBe('STRONG');
    const seller = screen.getByRole('region', { name: translate('import.seller') });
    expect(seller.textContent).toContain('Muster GmbH');
    expect(seller.textContent).toContain('04109 Leipzig');
    expect(seller.textContent).toContain('USt-IdNr. DE123456788');
    const buyer = screen.getByRole('region', { name: translate('import.buyer') });
    expect(buyer.textContent).toContain('Kunde AG');
    const row = screen.getAllByRole('row')[1]!;
    expect(
      within(row)
        .getAllByRole('cell')
        .map((cell) => cell.textContent),
    ).toEqual(['Beratung', '2,5', '50,00\u00a0€', 'S 19 %', '100,00\u00a0€']);
    expect(screen.getByTestId('issue-totals').textContent).toBe(
      'Summe netto100,00\u00a0€Umsatzsteuer19,00\u00a0€Rechnungsbetrag119,00\u00a0€',
    );
    expect(screen.getByTestId('archive-dir-path').textContent).toBe(ARCHIVE);

    await create();
    expect(commands(calls)).toContain('invoice_finalize');
    const finalize = calls.find((call) => call.command === 'invoice_finalize')!;
    expect(finalize.args.request).not.toHaveProperty('pdfBase64');
    expect(
      screen.getByText('Die E-Rechnung RE-2025-00001 wurde erzeugt und gespeichert.'),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: translate('flow.create') })).toBeNull();
    expect(screen.queryByTestId('archive-dir-path')).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId('issue-outcome'));
    const files = screen.getByRole('region', { name: translate('flow.files') });
    expect(within(files).getByRole('listitem').textContent).toBe(
      `${ARCHIVE}/2025/RE-2025-00001.xml`,
    );

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: translate('flow.reveal') }));
    });
    expect(calls.at(-1)).toEqual({
      command: 'archive_reveal',
      args: { path: `${ARCHIVE}/2025/RE-2025-00001.xml` },
    });

    const to = screen.getByRole('textbox', { name: translate('flow.mail.to') }) as HTMLInputElement;
    // The buyer's electronic address is the proposal (the e-mail field drops the spaces).
    expect(to.value).toBe('einkauf@kunde.example');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: translate('flow.mail.prepare') }));
    });
    expect(calls.at(-1)).toEqual({
      command: 'mail_compose',
      args: {
        to: 'einkauf@kunde.example',
        subject: 'Rechnung RE-2025-00001',
        body:
          'Guten Tag,\n\nanbei erhalten Sie unsere Rechnung RE-2025-00001 vom 01.03.2025 über ' +
          '119,00\u00a0€.\n\nMit freundlichen Grüßen\nMuster GmbH',
        attachment: `${ARCHIVE}/2025/RE-2025-00001.xml`,
      },
    });
    expect(screen.getByText(translate('flow.mail.outlook'))).toBeTruthy();
  });

  // Before the first invoice the archive folder does not exist yet: "open folder" says that it
  // is created with the first invoice instead of doing nothing.
  it('explains an archive folder that does not exist yet', async () => {
    const calls = fakeShell({
      archive_reveal: () => {
        throw 'archive-path';
      },
    });
    await show({ ok: true, payload: payload() });
    expect(screen.queryByText(translate('archiveDir.notYet'))).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: translate('archiveDir.open') }));
    });
    expect(calls.at(-1)).toEqual({ command: 'archive_reveal', args: { path: ARCHIVE } });
    expect(screen.getByText(translate('archiveDir.notYet'))).toBeTruthy();
  });

  // A refused mail shows its text and can be retried; "fallback" shows the fallback text.
  it('shows mail failures and the fallback', async () => {
    let answer: () => unknown = () => {
      throw 'mail-address';
    };
    fakeShell({ mail_compose: () => answer() });
    await show({ ok: true, payload: payload() });
    await create();
    const prepare = () =>
      act(async () => {
        fireEvent.click(screen.getByRole('button', { name: translate('flow.mail.prepare') }));
      });
    await prepare();
    expect(screen.getByText(translate('flow.error.mail-address'))).toBeTruthy();
    answer = () => 'fallback';
    await prepare();
    expect(screen.queryByText(translate('flow.error.mail-address'))).toBeNull();
    expect(screen.getByText(translate('flow.mail.fallback'))).toBeTruthy();
  });

  // Blocking findings: the error bar and the findings with severity badges and fields; nothing
  // is finalised and the button stays for another run.
  it('shows the findings of an invalid invoice', async () => {
    const calls = fakeShell({
      invoice_generate: () => ({
        ok: false,
        invoice: {},
        findings: [
          { ruleId: 'BR-DE-15', severity: 'error', fields: ['BT-10'], message: 'Leitweg-ID fehlt' },
          { ruleId: 'W-1', severity: 'warning', fields: [], message: 'Bitte prüfen' },
        ],
      }),
    });
    await show({ ok: true, payload: payload() });
    await create();
    expect(screen.getByText(translate('flow.invalid'), { selector: 'div' })).toBeTruthy();
    const items = screen.getAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual([
      'Fehler Leitweg-ID fehlt (BT-10)',
      'Hinweis Bitte prüfen',
    ]);
    expect(commands(calls)).not.toContain('invoice_finalize');
    const button = screen.getByRole('button', { name: translate('flow.create') });
    expect(button.hasAttribute('disabled')).toBe(false);
  });

  // Warnings alone: issued, with the notes bar and the warnings listed.
  it('issues with warnings and shows them as notes', async () => {
    fakeShell({
      invoice_generate: (args) => ({
        ok: true,
        invoice: (args.request as { invoice: unknown }).invoice,
        findings: [{ ruleId: 'W-2', severity: 'warning', fields: ['BT-20'], message: 'Skonto?' }],
        calculation,
        xml: '<Invoice/>',
      }),
    });
    await show({ ok: true, payload: payload() });
    await create();
    expect(screen.getByText(/RE-2025-00001 wurde erzeugt/)).toBeTruthy();
    expect(screen.getByText(translate('flow.notes'))).toBeTruthy();
    expect(screen.getByText('Skonto? (BT-20)')).toBeTruthy();
  });

  // Back-end codes become their texts, unknown codes the generic text; the button is disabled
  // with a spinner while the run is in progress and available again afterwards. (A refused
  // number is not used here: issuing then takes the next proposal, see issue-invoice tests.)
  it('shows error texts and blocks a second run meanwhile', async () => {
    let release: (value: unknown) => void = () => undefined;
    let code = 'archive-write';
    const calls = fakeShell({
      invoice_finalize: () =>
        new Promise((_resolve, reject) => {
          release = () => reject(code);
        }),
    });
    await show({ ok: true, payload: payload() });
    await create();
    const button = screen.getByRole('button', { name: translate('flow.create') });
    expect(button.hasAttribute('disabled')).toBe(true);
    expect(screen.getByText(translate('flow.running'))).toBeTruthy();
    await act(async () => {
      fireEvent.click(button);
    });
    await act(async () => release(undefined));
    expect(commands(calls).filter((name) => name === 'number_next')).toHaveLength(1);
    expect(screen.getByText(translate('flow.error.archive-write'))).toBeTruthy();
    expect(button.hasAttribute('disabled')).toBe(false);

    code = 'xyz';
    await create();
    await act(async () => release(undefined));
    expect(screen.getByText('Die Rechnung konnte nicht erzeugt werden (xyz).')).toBeTruthy();
  });

  // A ZUGFeRD payload hands the generated PDF text to finalisation unchanged.
  it('sends the PDF of a ZUGFeRD invoice', async () => {
    const calls = fakeShell({
      invoice_generate: (args) => ({
        ok: true,
        findings: [],
        invoice: (args.request as { invoice: unknown }).invoice,
        calculation,
        xml: '<Invoice/>',
        pdf: 'JVBERi0xLjcK',
      }),
    });
    await show({ ok: true, payload: payload('zugferd-en16931') });
    expect(screen.getByText('ZUGFeRD (PDF mit XML)')).toBeTruthy();
    await create();
    const finalize = calls.find((call) => call.command === 'invoice_finalize')!;
    expect((finalize.args.request as { pdfBase64?: string }).pdfBase64).toBe('JVBERi0xLjcK');
  });

  // Failed parses and payloads without an invoice record show only the import error.
  it.each<[PayloadParse, string]>([
    [{ ok: false, code: 'json' }, 'json'],
    [{ ok: true, payload: { schema: 'quittel-import/1', invoice: 'x' } }, 'schema'],
  ])('shows the import error', async (parse, code) => {
    fakeShell();
    await show(parse);
    expect(screen.getByText(translate('import.error', { code }))).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('NewInvoiceScreen with a hand-over', () => {
  // A payload opens under the title with its source; "excel" for anything but Word.
  it.each([
    ['word', 'Rechnung aus Word'],
    ['excel', 'Rechnung aus Excel'],
    [undefined, 'Rechnung aus Excel'],
  ])('titles the payload from %s', async (source, title) => {
    fakeShell();
    await act(async () => {
      render(
        <FluentProvider theme={quittelTheme}>
          <NewInvoiceScreen
            openDocument={{ kind: 'form', ok: true, payload: { ...payload(), source } }}
            onOpen={() => undefined}
            onClose={() => undefined}
            masterData={EMPTY_MASTER_DATA}
            templates={[]}
            onMasterDataChanged={async () => undefined}
            onTemplatesChanged={async () => undefined}
          />
        </FluentProvider>,
      );
    });
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(title);
    expect(screen.getByRole('button', { name: translate('flow.create') })).toBeTruthy();
  });

  // After issuing, the result offers the next invoice and says how a correction is made; the
  // shell learns that this document is finished.
  it('offers the next invoice after issuing', async () => {
    fakeShell();
    const onClose = vi.fn();
    const onIssued = vi.fn();
    const opened = { kind: 'form' as const, ok: true as const, payload: payload() };
    await act(async () => {
      render(
        <FluentProvider theme={quittelTheme}>
          <NewInvoiceScreen
            openDocument={opened}
            onOpen={() => undefined}
            onClose={onClose}
            masterData={EMPTY_MASTER_DATA}
            templates={[]}
            onMasterDataChanged={async () => undefined}
            onTemplatesChanged={async () => undefined}
            onIssued={onIssued}
          />
        </FluentProvider>,
      );
    });
    expect(screen.queryByRole('button', { name: translate('flow.next') })).toBeNull();
    await create();
    expect(onIssued).toHaveBeenCalledWith(opened);
    expect(screen.getByText(translate('flow.correction'))).toBeTruthy();
    expect(screen.queryByRole('button', { name: translate('import.back') })).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: translate('flow.next') }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
