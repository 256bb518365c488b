// End-to-end tests of issuing in Chromium against `quittel --browser --import <file>`: a
// hand-over in the inbox opens the new-invoice screen, "create" generates and validates the
// e-invoice with the real rule pack (Schematron in the page) and stores it in the archive.
// Usage: npm run e2e:issue [-- name-filter]; QUITTEL_EXE overrides the executable path.
// With QUITTEL_UI_DIR=ui/dist the program serves a freshly built interface instead of its own.
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert,
  call,
  cleanup,
  exePath,
  runTests,
  screenshot,
  startBrowserMode,
  tempFolder,
  uiDir,
  t,
  openApp,
} from './harness.mjs';

const shared = join(uiDir, '..', '..', 'shared');
const ISSUE_TIMEOUT = 180000;

/** A complete invoice of a small business to a public authority, valid for every format. */
function invoice() {
  return {
    typeCode: '380',
    number: '',
    issueDate: '2026-03-02',
    currency: 'EUR',
    buyerReference: '04011000-12345-03',
    seller: {
      name: 'Malerbetrieb Sonnenschein GmbH',
      vatId: 'DE123456788',
      taxNumber: '21/815/08150',
      legalRegistrationId: 'HRB 12345',
      address: { line1: 'Hauptstraße 5', city: 'Leipzig', postCode: '04109', countryCode: 'DE' },
      contact: {
        name: 'Anna Sonnenschein',
        phone: '+49 341 123456',
        email: 'rechnung@sonnenschein.example',
      },
      electronicAddress: { value: 'rechnung@sonnenschein.example', scheme: 'EM' },
    },
    buyer: {
      name: 'Stadtverwaltung Musterstadt',
      electronicAddress: { value: 'eingang@musterstadt.example', scheme: 'EM' },
      address: {
        line1: 'Rathausplatz 1',
        city: 'Musterstadt',
        postCode: '12345',
        countryCode: 'DE',
      },
    },
    delivery: { date: '2026-02-27' },
    payment: {
      meansCode: '58',
      creditTransfers: [
        {
          iban: 'DE89370400440532013000',
          accountName: 'Malerbetrieb Sonnenschein GmbH',
          bic: 'COBADEFFXXX',
        },
      ],
    },
    paymentTerms: { text: 'Zahlbar innerhalb von 14 Tagen ohne Abzug.', dueDate: '2026-03-16' },
    lines: [
      {
        id: '1',
        name: 'Innenanstrich Büro',
        quantity: '12.5',
        unitCode: 'HUR',
        netPrice: '48.00',
        vatCategory: 'S',
        vatRate: '19',
      },
      {
        id: '2',
        name: 'Wandfarbe weiß, 10 l',
        quantity: '3',
        unitCode: 'C62',
        netPrice: '59.90',
        vatCategory: 'S',
        vatRate: '19',
      },
      {
        id: '3',
        name: 'Fachbuch Farbgestaltung',
        quantity: '1',
        unitCode: 'C62',
        netPrice: '24.30',
        vatCategory: 'S',
        vatRate: '7',
      },
    ],
  };
}

const importPayload = (format, change = (value) => value) =>
  JSON.stringify({
    schema: 'quittel-import/1',
    source: 'word',
    format,
    buyerType: 'authority',
    sellerIsSmallBusiness: false,
    invoice: change(invoice()),
  });

/**
 * A program started with a hand-over file `rechnung.json` in the inbox of a temporary local
 * app data folder, and one page on it.
 */
async function session(handOver) {
  const data = tempFolder('data');
  const archive = tempFolder('archive');
  const local = tempFolder('local');
  const inbox = join(local, 'Quittel', 'inbox');
  mkdirSync(inbox, { recursive: true });
  const file = join(inbox, 'rechnung.json');
  writeFileSync(file, handOver);
  const env = { QUITTEL_DATA: data, QUITTEL_ARCHIVE: archive, LOCALAPPDATA: local };
  if (!process.env.QUITTEL_RULEPACK) env.QUITTEL_RULEPACK = join(shared, 'rulepack');
  const server = await startBrowserMode(env, exePath, ['--import', file]);
  const { browser, page, consoleErrors: problems } = await openApp(server);
  return {
    page,
    problems,
    env,
    archive,
    inbox,
    close: async () => {
      await browser.close();
      await server.stop();
      cleanup(data, archive, local);
    },
  };
}

/** Presses "create" and waits for an outcome; answers the time it took. */
async function create(page) {
  const started = Date.now();
  await page.getByRole('button', { name: t('flow.create') }).click();
  await page
    .getByTestId('issue-outcome')
    .getByRole('group')
    .first()
    .waitFor({ timeout: ISSUE_TIMEOUT });
  return Date.now() - started;
}

/** The register through a headless call in the same data folder. */
async function register(env) {
  const list = await call(env, 'invoice_list');
  assert(list.ok, `invoice_list: ${list.error}`);
  const verify = await call(env, 'archive_verify');
  assert(verify.ok, `archive_verify: ${verify.error}`);
  return { entries: list.value, verify: verify.value };
}

const tests = [];
const test = (name, body) => tests.push([name, body]);

async function issueFormat(format, extensions, shot) {
  const session_ = await session(importPayload(format));
  const { page, problems, env, archive, inbox, close } = session_;
  try {
    await page
      .getByRole('heading', { name: t('import.title', { source: t('import.source.word') }) })
      .waitFor();
    assert(
      (await page.locator('nav [aria-current="page"]').innerText()) === t('nav.newInvoice'),
      'the new-invoice screen is open',
    );
    // The hand-over was read once: the inbox file carries the extension "gelesen" now.
    assert(existsSync(join(inbox, 'rechnung.gelesen')), 'rechnung.gelesen exists');
    assert(!existsSync(join(inbox, 'rechnung.json')), 'rechnung.json is gone');
    await page.getByText('Stadtverwaltung Musterstadt').waitFor();
    await page.getByTestId('issue-totals').getByText('953,84\u00a0€').waitFor();
    // Quantities in German notation, like the amounts beside them.
    await page.getByRole('cell', { name: '12,5', exact: true }).waitFor();
    await page.getByTestId('archive-dir-path').getByText(archive).waitFor();
    await screenshot(page, `${shot}-before`);

    const took = await create(page);
    const number = 'RE-2026-00001';
    await page.getByText(t('flow.done', { number })).waitFor();
    const files = page.getByRole('region', { name: t('flow.files') });
    const expected = extensions.map((extension) => join(archive, '2026', `${number}.${extension}`));
    const shown = await files.getByRole('listitem').allInnerTexts();
    assert(
      JSON.stringify(shown) === JSON.stringify(expected),
      `files shown: ${JSON.stringify(shown)}`,
    );
    for (const path of expected) {
      assert(existsSync(path) && statSync(path).size > 0, `${path} stored`);
      assert((statSync(path).mode & 0o222) === 0, `${path} read-only`);
    }
    assert(
      (await page.getByRole('button', { name: t('flow.create') }).count()) === 0,
      'no create button after issuing',
    );
    const to = page.getByRole('textbox', { name: t('flow.mail.to') });
    assert((await to.inputValue()) === 'eingang@musterstadt.example', 'mail recipient proposed');
    await screenshot(page, `${shot}-done`);
    // The result offers the next invoice, which opens the document picker.
    await page.getByText(t('flow.correction')).waitFor();
    await page.getByRole('button', { name: t('flow.next') }).click();
    await page.getByRole('button', { name: t('newInvoice.fromFile') }).waitFor();
    assert((await page.getByText(t('flow.done', { number })).count()) === 0, 'result closed');

    const { entries, verify } = await register(env);
    assert(entries.length === 1 && entries[0].number === number, 'register lists the invoice');
    assert(entries[0].format === format && entries[0].total === '953.84', 'register values');
    assert(JSON.stringify(entries[0].files) === JSON.stringify(expected), 'register files');
    assert(verify.ok && verify.checked === 1, `archive_verify: ${JSON.stringify(verify)}`);
    assert(problems.length === 0, `console errors: ${problems.join(' | ')}`);
    console.log(`     ${format}: issued in ${took} ms`);
  } finally {
    await close();
  }
}

test('issue: XRechnung CII from the inbox is stored as XML and listed', () =>
  issueFormat('xrechnung-cii', ['xml'], 'issue-01-xrechnung'));

test('issue: ZUGFeRD stores the PDF first, then the XML', () =>
  issueFormat('zugferd-en16931', ['pdf', 'xml'], 'issue-02-zugferd'));

test('issue: an invalid invoice shows its findings and stores nothing', async () => {
  const { page, problems, env, close } = await session(
    importPayload('xrechnung-cii', (value) => ({
      ...value,
      buyer: { ...value.buyer, name: '' },
      buyerReference: undefined,
    })),
  );
  try {
    const took = await create(page);
    await page.getByText(t('flow.invalid')).first().waitFor();
    const findings = page.getByTestId('issue-outcome').getByRole('listitem');
    assert((await findings.count()) > 0, 'findings listed');
    assert(
      (await page.getByRole('button', { name: t('flow.create') }).isEnabled()) === true,
      'create stays available',
    );
    await screenshot(page, 'issue-03-invalid');
    const { entries, verify } = await register(env);
    assert(entries.length === 0 && verify.checked === 0, 'nothing stored');
    assert(problems.length === 0, `console errors: ${problems.join(' | ')}`);
    console.log(`     invalid invoice answered in ${took} ms`);
  } finally {
    await close();
  }
});

test('issue: a hand-over that is no JSON shows the import error', async () => {
  const { page, close } = await session('{"schema": "quittel-import/1", ');
  try {
    await page.getByText(t('import.error', { code: 'json' })).waitFor();
    assert(
      (await page.locator('nav [aria-current="page"]').innerText()) === t('nav.newInvoice'),
      'the new-invoice screen is open',
    );
    await screenshot(page, 'issue-04-not-json');
  } finally {
    await close();
  }
});

if (!existsSync(exePath)) {
  console.log(`quittel executable not found at ${exePath}`);
  process.exit(1);
}
const ok = await runTests(tests, process.argv[2]);
process.exit(ok ? 0 : 1);
