// End-to-end tests of the main road in Chromium against `quittel --browser` with the real rule
// pack: open an invoice document, review and correct it, confirm, issue, find it in the archive.
// Usage: npm run e2e:review [-- name-filter]; QUITTEL_EXE overrides the executable path.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  assert,
  call,
  cleanup,
  exePath,
  launchChromium,
  runTests,
  screenshot,
  startBrowserMode,
  tempFolder,
  uiDir,
} from './harness.mjs';

const runFile = promisify(execFile);
const texts = JSON.parse(readFileSync(join(uiDir, 'src/texts/catalogue.json'), 'utf8'));
const t = (key, values = {}) =>
  (texts[key] ?? key).replace(/\{(\w+)\}/g, (whole, name) =>
    name in values ? String(values[name]) : whole,
  );
const sharedRulepack = join(uiDir, '..', '..', 'shared', 'rulepack');
const fixtures = join(uiDir, '..', 'tests', 'recognition', 'fixtures', 'invoices');
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** A running program with temporary data and archive folders and one open page. */
async function session() {
  const data = tempFolder('data');
  const archive = tempFolder('archive');
  const env = { QUITTEL_DATA: data, QUITTEL_ARCHIVE: archive };
  if (!process.env.QUITTEL_RULEPACK && existsSync(join(sharedRulepack, 'manifest.json'))) {
    env.QUITTEL_RULEPACK = sharedRulepack;
  }
  const server = await startBrowserMode(env);
  const browser = await launchChromium();
  const page = await browser.context.newPage();
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) {
      consoleErrors.push(message.text());
    }
  });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  await page.goto(server.url);
  await page.getByRole('navigation', { name: t('nav.label') }).waitFor();
  return {
    page,
    env,
    archive,
    consoleErrors,
    nav: (screen) =>
      page
        .getByRole('navigation')
        .getByRole('button', { name: t(`nav.${screen}`), exact: true })
        .click(),
    close: async () => {
      await browser.close();
      await server.stop();
      cleanup(data, archive);
    },
  };
}

async function withSession(body) {
  const s = await session();
  try {
    await body(s);
    assert(s.consoleErrors.length === 0, `console errors: ${s.consoleErrors.join(' | ')}`);
  } finally {
    await s.close();
  }
}

/** The review row of a field: its input, status and assign button live inside. */
const fieldRow = (page, key) => page.locator(`[data-field="${key}"]`);
const fieldInput = (page, key) => fieldRow(page, key).locator('input, select').first();
const statusOf = (page, key) => fieldRow(page, key).getAttribute('data-status');

async function openDocument(page, file) {
  await page.locator('input[type="file"]').first().setInputFiles(join(fixtures, file));
  await page.getByRole('button', { name: t('review.confirm') }).waitFor({ timeout: 30000 });
}

/** Issues the confirmed payload and waits for the result; returns the listed file paths. */
async function issue(page) {
  await page.getByRole('button', { name: t('flow.create') }).click();
  const outcome = page.locator('[data-testid="issue-outcome"]:visible');
  await outcome.locator('.fui-MessageBar').first().waitFor({ timeout: 120000 });
  const done = await outcome.getByText(t('flow.done', { number: '' }).slice(0, 12)).count();
  if (done === 0) {
    await screenshot(page, 'result-failed');
    throw new Error(`not issued: ${await outcome.innerText()}`);
  }
  const files = await page.locator('ul[aria-labelledby="issue-files"] li').allTextContents();
  return files.map((text) => text.trim());
}

async function checkFile(env, file) {
  const { stdout } = await runFile(exePath, ['check', file, '--json'], {
    env: { ...process.env, ...env },
    maxBuffer: 16 * 1024 * 1024,
  });
  return JSON.parse(stdout);
}

const tests = [
  [
    'Word invoice: review, pick a value from the document, issue as ZUGFeRD, archive is clean',
    () =>
      withSession(async ({ page, env, nav }) => {
        await nav('newInvoice');
        await openDocument(page, 'tabelle-word.docx');
        // Recognised values with their statuses.
        assert((await fieldInput(page, 'number').inputValue()) === 'RE-2025-0101', 'number');
        assert((await fieldInput(page, 'issueDate').inputValue()) === '15.01.2025', 'issue date');
        assert(
          (await fieldInput(page, 'seller.name').inputValue()) === 'Muster Elektro GmbH',
          'seller name',
        );
        assert(['ok', 'check'].includes(await statusOf(page, 'number')), 'number status');
        await screenshot(page, 'review-word');

        // Correct the buyer name by clicking the piece in the document view.
        await fieldInput(page, 'buyer.name').fill('x');
        assert((await statusOf(page, 'buyer.name')) === 'edited', 'typed field is edited');
        await fieldRow(page, 'buyer.name')
          .getByRole('button', {
            name: t('review.assign.label', { field: t('review.field.buyer.name') }),
          })
          .click();
        await page.getByRole('button', { name: 'Bäckerei Korn GmbH', exact: true }).first().click();
        assert(
          (await fieldInput(page, 'buyer.name').inputValue()) === 'Bäckerei Korn GmbH',
          'picked buyer name',
        );

        // Typing a date keeps the typed text and stores the parsed date.
        await fieldInput(page, 'deliveryDate').fill('10.1.25');
        assert((await statusOf(page, 'deliveryDate')) === 'edited', 'delivery date edited');

        await page.getByRole('button', { name: t('review.confirm') }).click();
        await page.getByRole('button', { name: t('flow.create') }).waitFor();
        const files = await issue(page);
        await screenshot(page, 'result-zugferd');
        assert(files.length === 2, `two files: ${files.join(', ')}`);
        assert(files[0].endsWith('.pdf') && files[1].endsWith('.xml'), files.join(', '));

        const listed = await call(env, 'invoice_list');
        assert(listed.ok && listed.value.length === 1, 'archive lists the invoice');
        assert(listed.value[0].number === 'RE-2025-0101', `number ${listed.value[0].number}`);
        const verify = await call(env, 'archive_verify');
        assert(verify.ok && verify.value.ok && verify.value.checked === 1, 'verify clean');
        const checked = await checkFile(env, files[0]);
        assert(checked.ok === true && checked.report?.valid === true, 'PDF passes the rules');

        await nav('invoices');
        await page.getByText('RE-2025-0101').first().waitFor();
      }),
  ],
];

const only = process.argv[2];
const ok = await runTests(tests, only);
process.exit(ok ? 0 : 1);
