// End-to-end tests of the check screen in Chromium against `quittel --browser` with the real
// rule pack: the Schematron stylesheets run in the page under the program's CSP.
// Usage: npm run e2e:check [-- name-filter]; QUITTEL_EXE overrides the executable path.
// With QUITTEL_UI_DIR=ui/dist the program serves a freshly built interface instead of its own.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import {
  assert,
  call,
  cleanup,
  exePath,
  openApp,
  runTests,
  screenshot,
  startBrowserMode,
  tempFolder,
  uiDir,
  t,
} from './harness.mjs';

const shared = join(uiDir, '..', '..', 'shared');
const fixtures = join(uiDir, '..', 'tests', 'xml', 'fixtures');
const { requests } = JSON.parse(
  readFileSync(join(uiDir, '..', 'bench', 'schematron', 'requests.json'), 'utf8'),
);

function replaced(text, from, to) {
  if (!text.includes(from)) throw new Error(`fixture lacks ${from}`);
  return text.replace(from, to);
}

/**
 * The e-invoices the tests check, written into `folder`: a valid UBL invoice, a CII one whose
 * grand total exceeds tax basis plus tax, a UBL one without number (a schema error) and a hybrid
 * ZUGFeRD PDF the program makes itself.
 */
async function writeInvoices(folder, env) {
  const cii = readFileSync(join(fixtures, 'small_cii.xml'), 'utf8');
  const ubl = readFileSync(join(fixtures, 'small_ubl.xml'), 'utf8');
  const files = {
    validUbl: join(folder, 'rechnung-ubl.xml'),
    badTotal: join(folder, 'rechnung-summe.xml'),
    noNumber: join(folder, 'rechnung-ohne-nummer.xml'),
    pdf: join(folder, 'rechnung.pdf'),
  };
  writeFileSync(files.validUbl, ubl);
  writeFileSync(
    files.badTotal,
    replaced(cii, '<ram:GrandTotalAmount>227.29<', '<ram:GrandTotalAmount>237.29<'),
  );
  writeFileSync(files.noNumber, replaced(ubl, '  <cbc:ID>RE-2025-0001</cbc:ID>\n', ''));
  const standard = requests.find((r) => r.name === 'standard');
  const request = {
    invoice: standard.invoice,
    format: 'zugferd-en16931',
    buyerType: standard.buyerType,
    sellerIsSmallBusiness: false,
  };
  const answer = await call(env, 'invoice_generate', { request });
  assert(answer.ok, `invoice_generate: ${answer.error}`);
  const generated = answer.value.pending ?? answer.value;
  assert(generated.pdf, 'invoice_generate made a PDF');
  writeFileSync(files.pdf, Buffer.from(generated.pdf, 'base64'));
  return files;
}

async function session() {
  const data = tempFolder('data');
  const archive = tempFolder('archive');
  const env = { QUITTEL_DATA: data, QUITTEL_ARCHIVE: archive };
  if (!process.env.QUITTEL_RULEPACK) env.QUITTEL_RULEPACK = join(shared, 'rulepack');
  const invoices = tempFolder('invoices');
  const files = await writeInvoices(invoices, env);
  const server = await startBrowserMode(env);
  const { browser, page, consoleErrors: problems, nav } = await openApp(server);
  await nav('check');
  return {
    page,
    problems,
    files,
    close: async () => {
      await browser.close();
      await server.stop();
      cleanup(data, archive, invoices);
    },
  };
}

/** Picks a file and waits for the verdict; answers the time it took. */
async function checkFile(page, file) {
  const name = basename(file);
  const started = Date.now();
  await page.locator('input[type=file]').setInputFiles(file);
  await page
    .getByText(new RegExp(`${t('check.result.ok')}|${t('check.result.bad')}|^${name}$`))
    .first()
    .waitFor({ timeout: 120000 });
  return Date.now() - started;
}

const tests = [];
const test = (name, body) => tests.push([name, body]);

test('check: valid XRechnung UBL, then an invalid CII file, each with steps and findings', async () => {
  const { page, problems, files, close } = await session();
  try {
    const first = await checkFile(page, files.validUbl);
    if (process.env.CHECK_DEBUG) console.log(await page.locator('main').innerText(), problems);
    await page.getByText(t('check.result.ok')).waitFor();
    const summary = page.getByRole('region', { name: t('check.summary') });
    await summary.getByText('31.03.2025').waitFor();
    const steps = page.getByRole('region', { name: t('check.steps') });
    assert(
      (await steps.getByText(t('check.step.bad'), { exact: true }).count()) === 0,
      'no failed step',
    );
    assert(
      (await steps.getByText(t('check.step.ok'), { exact: true }).count()) >= 2,
      'steps passed',
    );
    await screenshot(page, 'check-01-valid-ubl');
    const again = await checkFile(page, files.validUbl);

    const bad = await checkFile(page, files.badTotal);
    await page.getByText(t('check.result.bad')).waitFor();
    const findings = page.getByRole('region', { name: /^Meldungen/ });
    await findings.getByText(t('check.rule', { id: 'BR-CO-15' })).waitFor();
    await findings.getByText(t('check.rule', { id: 'BR-CO-16' })).waitFor();
    // German first: the field in words and the German sentence; the official English text and
    // the XPath stay folded away in the expert line.
    await findings.getByText('Zahlbetrag (BT-115)', { exact: true }).waitFor();
    await findings.getByText(/^Der Zahlbetrag \(BT-115\) muss/).waitFor();
    const visible = await findings.innerText();
    assert(!visible.includes('Amount due for payment'), 'official English text is folded away');
    assert(!visible.includes('/rsm:') && !visible.includes('Q{'), 'XPath is folded away');
    await findings.scrollIntoViewIfNeeded();
    await screenshot(page, 'check-02-invalid-cii');
    // The expert line of BR-CO-16 opens on request and shows the official text.
    const expert = findings
      .locator('details')
      .filter({ hasText: 'Amount due for payment' })
      .first();
    await expert.getByText(t('check.details')).click();
    await expert
      .getByText(/Amount due for payment/)
      .first()
      .waitFor();
    await screenshot(page, 'check-02b-expert-details');

    // The invoice as a page, with the totals as stated beside the computed ones.
    await page.getByRole('button', { name: t('check.view') }).click();
    const viewCard = page.getByRole('region', { name: t('check.viewTitle') });
    await viewCard.locator('img').first().waitFor({ timeout: 60000 });
    await viewCard.getByText(t('check.totals.differs')).first().waitFor();
    await viewCard.scrollIntoViewIfNeeded();
    await screenshot(page, 'check-05-view-bad-total');
    console.log(
      `     check in the page: first ${first} ms (the program compiles the stylesheets it needs), ` +
        `same file again ${again} ms, another format ${bad} ms`,
    );
    assert(problems.length === 0, `console errors: ${problems.join(' | ')}`);
  } finally {
    await close();
  }
});

test('check: hybrid ZUGFeRD PDF names its embedded XML; schema error skips Schematron', async () => {
  const { page, problems, files, close } = await session();
  try {
    const pdf = await checkFile(page, files.pdf);
    await page.getByText(t('check.result.ok')).waitFor();
    await page.getByText(t('check.fromPdf', { name: 'factur-x.xml' }), { exact: false }).waitFor();
    await screenshot(page, 'check-03-zugferd-pdf');
    await page.getByRole('button', { name: t('check.view') }).click();
    const viewCard = page.getByRole('region', { name: t('check.viewTitle') });
    await viewCard.locator('img').first().waitFor({ timeout: 60000 });
    await viewCard.getByText(t('check.totals.allSame')).waitFor();
    await viewCard.scrollIntoViewIfNeeded();
    await screenshot(page, 'check-06-view-zugferd-pdf');
    await checkFile(page, files.noNumber);
    await page.getByText(t('check.result.bad')).waitFor();
    const steps = page.getByRole('region', { name: t('check.steps') });
    assert(
      (await steps.getByText(t('check.step.skipped'), { exact: true }).count()) >= 1,
      'skipped',
    );
    await screenshot(page, 'check-04-schema-error');
    console.log(`     hybrid PDF checked in ${pdf} ms`);
    assert(problems.length === 0, `console errors: ${problems.join(' | ')}`);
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
