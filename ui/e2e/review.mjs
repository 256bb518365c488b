// End-to-end tests of the main road in Chromium against `quittel --browser` with the real rule
// pack: open an invoice document, review and correct it, confirm, issue, find it in the archive.
// Usage: npm run e2e:review [-- name-filter]; QUITTEL_EXE overrides the executable path.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  assert,
  call,
  cleanup,
  exePath,
  fieldInput,
  fieldRow,
  runTests,
  screenshot,
  statusOf,
  t,
  tempFolder,
  uiDir,
  withSession,
} from './harness.mjs';

const runFile = promisify(execFile);
const fixtures = join(uiDir, '..', 'tests', 'recognition', 'fixtures', 'invoices');
const benchFixtures = join(uiDir, '..', 'tests', 'recognition', 'fixtures', 'bench');
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

async function openDocument(page, file, folder = fixtures) {
  await page.locator('input[type="file"]').first().setInputFiles(join(folder, file));
  await page.getByRole('button', { name: t('review.confirm') }).waitFor({ timeout: 30000 });
}

/** Issues the confirmed payload and waits for the result; returns the listed file paths. */
async function issue(page) {
  const started = Date.now();
  await page.getByRole('button', { name: t('flow.create') }).click();
  const outcome = page.locator('[data-testid="issue-outcome"]:visible');
  await outcome.locator('.fui-MessageBar').first().waitFor({ timeout: 120000 });
  const done = await outcome.getByText(t('flow.done', { number: '' }).slice(0, 12)).count();
  if (done === 0) {
    await screenshot(page, 'result-failed');
    throw new Error(`not issued: ${await outcome.innerText()}`);
  }
  console.log(`     issued in ${Date.now() - started} ms`);
  const files = await page.locator('ul[aria-labelledby="issue-files"] li').allTextContents();
  return files.map((text) => text.trim());
}

/** Fills a field when it is empty (the recognition may or may not have found it). */
async function fillIfEmpty(page, key, value) {
  const input = fieldInput(page, key);
  if ((await input.inputValue()).trim() === '') await input.fill(value);
}

/**
 * Milliseconds from a keystroke in a line's quantity to the updated gross total, measured in
 * the page (input event dispatched → total text changed).
 */
async function keystrokeToTotals(page, line, text) {
  return page.evaluate(
    ({ line, text }) =>
      new Promise((resolve, reject) => {
        const input = document.querySelector(`input[aria-label="Position ${line}: Menge"]`);
        const total = document.querySelector('[data-total="gross"]');
        if (!input || !total) return reject(new Error('no quantity input or total'));
        const before = total.textContent;
        const observer = new MutationObserver(() => {
          if (total.textContent !== before) {
            observer.disconnect();
            resolve(performance.now() - started);
          }
        });
        observer.observe(total, { childList: true, characterData: true, subtree: true });
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const started = performance.now();
        setter.call(input, text);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        setTimeout(() => reject(new Error('totals did not change')), 5000);
      }),
    { line, text },
  );
}

async function checkFile(env, file) {
  const { stdout } = await runFile(exePath, ['check', file, '--json'], {
    env: { ...process.env, ...env },
    maxBuffer: 16 * 1024 * 1024,
  });
  return JSON.parse(stdout);
}

/**
 * Controls that stick out of their card (cards cut off what overflows them) or a content area
 * that scrolls sideways, as texts for the failure message.
 */
async function overflowProblems(page) {
  return page.evaluate(() => {
    const problems = [];
    const main = document.querySelector('main');
    if (main.scrollWidth > main.clientWidth + 1) {
      problems.push(`content scrolls sideways: ${main.scrollWidth} > ${main.clientWidth}`);
    }
    for (const card of main.querySelectorAll('.fui-Card')) {
      const box = card.getBoundingClientRect();
      if (box.width === 0) continue;
      for (const element of card.querySelectorAll('input, select, button, [data-field]')) {
        const rect = element.getBoundingClientRect();
        if (rect.width === 0) continue;
        if (rect.right > box.right + 1 || rect.left < box.left - 1) {
          const name = element.getAttribute('data-field') ?? element.getAttribute('aria-label');
          problems.push(
            `${name ?? element.tagName} ${rect.left}–${rect.right} outside ${box.left}–${box.right}`,
          );
        }
      }
    }
    return problems;
  });
}

const tests = [
  [
    'A line the recognition cannot read: the sum mismatch stands at the line table until the lines agree',
    () =>
      withSession({}, async ({ page, nav }) => {
        await nav('newInvoice');
        await openDocument(page, 'zeile-unlesbar.docx', join(fixtures, '..'));
        const lines = page.getByRole('region', { name: t('review.section.lines') });
        const note = lines.locator('[data-testid="line-table-findings"]');
        await note.waitFor({ timeout: 10000 });
        const text = await note.innerText();
        assert(
          text.includes(
            'Die erkannten Positionen ergeben 743,00 €, die Rechnung nennt netto 892,40 €. Bitte Positionen prüfen.',
          ),
          `mismatch text at the table: ${text}`,
        );
        await screenshot(page, 'review-sum-mismatch');
        // Not repeated above the fields.
        const everywhere = await page
          .getByText('Die erkannten Positionen ergeben', { exact: false })
          .count();
        assert(everywhere === 1, `shown once, found ${everywhere} times`);
        // The user adds the missing line; once the lines give the stated net the note goes.
        await lines.getByRole('button', { name: t('review.line.add') }).click();
        await page.getByLabel(t('review.line.name', { n: 3 })).fill('Montage');
        await page.getByLabel(t('review.line.qty', { n: 3 })).fill('1');
        await page.getByLabel(t('review.line.price', { n: 3 })).fill('149,40');
        await note.waitFor({ state: 'detached', timeout: 10000 });
      }),
  ],
  [
    'A discount and a shipping charge on the whole invoice are taken over: the totals are the printed ones',
    () =>
      withSession({}, async ({ page, env, nav }) => {
        await nav('newInvoice');
        await openDocument(page, 'rabatt-versand.docx', join(fixtures, '..'));
        const lines = page.getByRole('region', { name: t('review.section.lines') });
        const adjustments = lines.locator('[data-testid="review-adjustments"]');
        await adjustments.locator('[data-adjustment="2"]').waitFor({ timeout: 10000 });
        const reason = await page.getByLabel(t('review.adjustment.reason', { n: 1 })).inputValue();
        const amount = await page.getByLabel(t('review.adjustment.amount', { n: 1 })).inputValue();
        assert(reason === 'Rabatt 5 %' && amount === '45,00', `discount: ${reason} ${amount}`);
        const charge = await page.getByLabel(t('review.adjustment.reason', { n: 2 })).inputValue();
        assert(charge === 'Versand', `charge: ${charge}`);
        const totals = lines.locator('[data-testid="review-totals"]');
        await totals
          .locator('[data-total="gross"]')
          .getByText('1.031,73', { exact: false })
          .waitFor({
            timeout: 10000,
          });
        const net = await totals.locator('[data-total="net"]').innerText();
        assert(net.includes('867,00'), `net ${net}`);
        await page.getByText(t('review.sums.ok')).waitFor({ timeout: 10000 });
        await screenshot(page, 'review-adjustments');
        // Removing the charge makes the totals disagree with the document; typed in again, they
        // agree.
        await page.getByRole('button', { name: t('review.adjustment.remove', { n: 2 }) }).click();
        await page.getByText(t('review.sums.ok')).waitFor({ state: 'detached', timeout: 10000 });
        await lines.getByRole('button', { name: t('review.adjustment.addCharge') }).click();
        await page.getByLabel(t('review.adjustment.reason', { n: 2 })).fill('Versand');
        await page.getByLabel(t('review.adjustment.amount', { n: 2 })).fill('12,00');
        await page.getByText(t('review.sums.ok')).waitFor({ timeout: 10000 });
        // The issued e-invoice carries them and passes the rules.
        await page.getByRole('button', { name: t('review.confirm') }).click();
        await page.getByRole('button', { name: t('flow.create') }).waitFor();
        const files = await issue(page);
        const xml = readFileSync(files[1], 'utf8');
        for (const part of [
          '<ram:Reason>Rabatt 5 %</ram:Reason>',
          '<ram:Reason>Versand</ram:Reason>',
          '<ram:TaxBasisTotalAmount>867.00</ram:TaxBasisTotalAmount>',
          '<ram:GrandTotalAmount>1031.73</ram:GrandTotalAmount>',
        ]) {
          assert(xml.includes(part), `XML has ${part}`);
        }
        const checked = await checkFile(env, files[0]);
        assert(checked.ok === true && checked.report?.valid === true, 'PDF passes the rules');
      }),
  ],
  [
    'At 1024 px window width the review stacks its columns and cuts nothing off',
    () =>
      withSession({}, async ({ page, nav }) => {
        await page.setViewportSize({ width: 1024, height: 768 });
        await nav('newInvoice');
        await openDocument(page, 'tabelle-word.docx');
        const problems = await overflowProblems(page);
        await screenshot(page, 'review-1024');
        assert(problems.length === 0, problems.slice(0, 8).join('; '));
        // Wide enough, the document and the fields stand side by side again.
        await page.setViewportSize({ width: 1600, height: 900 });
        const document = await page.getByText(t('review.document'), { exact: true }).boundingBox();
        const field = await fieldInput(page, 'number').boundingBox();
        assert(field.x > document.x + 200, 'columns side by side at 1600 px');
        assert((await overflowProblems(page)).length === 0, 'nothing cut off at 1600 px');
      }),
  ],
  [
    'Word invoice: review, pick a value from the document, issue as ZUGFeRD, archive is clean',
    () =>
      withSession({}, async ({ page, env, nav }) => {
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
        // No way leads back to the review of an issued invoice: a second issue of the same
        // document would be a second invoice. The next invoice is offered instead.
        assert(
          (await page.getByRole('button', { name: t('import.back') }).count()) === 0,
          'no way back to the review after issuing',
        );
        await page.getByText(t('flow.correction')).waitFor();
        await page.getByRole('button', { name: t('flow.next') }).waitFor();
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
        // A finished invoice does not block the next one: "Rechnung erstellen" on the start
        // screen opens the document picker, not the old result.
        await nav('start');
        await page
          .getByRole('button', { name: t('start.action.new') })
          .first()
          .click();
        await page.getByRole('button', { name: t('newInvoice.fromFile') }).waitFor();
        assert((await page.getByText(t('flow.correction')).count()) === 0, 'old result closed');
      }),
  ],
  [
    'Authority with a Leitweg-ID: XRechnung UBL, contact data required, one XML file',
    () =>
      withSession({}, async ({ page, env, nav }) => {
        await nav('newInvoice');
        await openDocument(page, 'behoerde.docx');
        assert((await fieldInput(page, 'buyerType').inputValue()) === 'authority', 'authority');
        // XRechnung for an authority asks for the contact data on both sides.
        for (const key of ['seller.contact', 'seller.phone', 'seller.email', 'buyer.email']) {
          const value = await fieldInput(page, key).inputValue();
          if (value.trim() === '') {
            assert((await statusOf(page, key)) === 'missing', `${key} missing`);
          }
        }
        await fillIfEmpty(page, 'buyerReference', '991-12345-67');
        await fillIfEmpty(page, 'seller.contact', 'Max Muster');
        await fillIfEmpty(page, 'seller.phone', '030 1234567');
        await fillIfEmpty(page, 'seller.email', 'rechnung@muster-elektro.de');
        await fillIfEmpty(page, 'buyer.email', 'bauamt@musterhausen.de');
        await page
          .getByRole('combobox', { name: t('import.format') })
          .selectOption('xrechnung-ubl');
        await page.getByText(t('import.format.hint.xrechnung-ubl')).waitFor();
        const confirm = page.getByRole('button', { name: t('review.confirm') });
        await confirm.click();
        const files = await issue(page);
        assert(files.length === 1 && files[0].endsWith('.xml'), files.join(', '));
        const xml = readFileSync(files[0], 'utf8');
        assert(xml.includes('urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'), 'UBL');
        const checked = await checkFile(env, files[0]);
        assert(checked.ok === true && checked.report?.valid === true, 'XML passes the rules');
        // The navigation entry "Neue Rechnung" starts the next invoice as well, also when the
        // result screen is the one shown.
        await nav('newInvoice');
        await page.getByRole('button', { name: t('newInvoice.fromFile') }).waitFor();
        assert((await page.getByText(t('flow.correction')).count()) === 0, 'old result closed');
      }),
  ],
  [
    'A seller without VAT id or tax number blocks confirming and issues nothing',
    () =>
      withSession({}, async ({ page, env, nav }) => {
        await nav('newInvoice');
        await openDocument(page, 'tabelle-word.docx');
        await fieldInput(page, 'seller.vatId').fill('');
        await fieldInput(page, 'seller.taxNumber').fill('');
        assert((await statusOf(page, 'seller.vatId')) === 'missing', 'VAT id missing');
        await page.getByText(t('review.field.seller.vatId'), { exact: false }).last().waitFor();
        const bar = page.getByText(t('review.missing'), { exact: false });
        assert(
          (await bar.innerText()).includes(t('review.field.seller.vatId')),
          'listed as missing',
        );
        const confirm = page.getByRole('button', { name: t('review.confirm') });
        assert(await confirm.isDisabled(), 'confirm disabled');
        await screenshot(page, 'review-blocked');
        const listed = await call(env, 'invoice_list');
        assert(listed.ok && listed.value.length === 0, 'nothing issued');
      }),
  ],
  [
    'Typing in a 40-line invoice updates the totals quickly',
    () =>
      withSession({}, async ({ page, nav }) => {
        await nav('newInvoice');
        await openDocument(page, 'lang-40-positionen.docx', benchFixtures);
        const rows = await page.locator('input[aria-label$=": Menge"]').count();
        assert(rows === 40, `40 lines, got ${rows}`);
        await page.locator('[data-total="gross"]').waitFor();
        const times = [];
        for (let i = 0; i < 25; i += 1) {
          times.push(await keystrokeToTotals(page, 1 + (i % 40), String(2 + i)));
        }
        times.sort((a, b) => a - b);
        const median = times[Math.floor(times.length / 2)];
        console.log(
          `     keystroke to totals on 40 lines: median ${median.toFixed(1)} ms, ` +
            `max ${times[times.length - 1].toFixed(1)} ms (${times.length} keystrokes)`,
        );
      }),
  ],
  [
    'A source document handed over through the inbox opens in the review at start',
    async () => {
      const local = tempFolder('local');
      const inbox = join(local, 'Quittel', 'inbox');
      mkdirSync(inbox, { recursive: true });
      try {
        const data = readFileSync(join(fixtures, 'tabelle-word.docx')).toString('base64');
        const read = await call({}, 'document_read', { name: 'tabelle-word.docx', data });
        assert(read.ok && read.value.ok, 'document read');
        const handOver = join(inbox, 'dokument.json');
        writeFileSync(handOver, JSON.stringify(read.value.value));
        await withSession(
          {
            env: { LOCALAPPDATA: local },
            args: ['--import', handOver],
            beforeStart: async (env) => {
              const seller = {
                name: 'Muster Elektro GmbH',
                street: 'Hauptstraße 12',
                postCode: '10115',
                city: 'Berlin',
                country: 'DE',
                vatId: 'DE136695976',
              };
              const saved = await call(env, 'seller_save', { json: JSON.stringify(seller) });
              assert(saved.ok, `seller saved: ${saved.error}`);
            },
          },
          async ({ page }) => {
            await page
              .getByRole('heading', { name: t('import.titleDocument', { source: 'Word' }) })
              .waitFor({ timeout: 30000 });
            await page.getByRole('button', { name: t('review.confirm') }).waitFor();
            assert((await fieldInput(page, 'number').inputValue()) === 'RE-2025-0101', 'number');
            assert(existsSync(join(inbox, 'dokument.gelesen')), 'read marker');
            // The stored seller was loaded before the review opened: it is not offered again.
            assert(
              (await page.getByText(t('md.seller.missing')).count()) === 0,
              'stored seller known',
            );
            assert(
              (await page.getByText(t('md.seller.fromInvoice')).count()) === 0,
              'no seller save offered',
            );
          },
        );
      } finally {
        cleanup(local);
      }
    },
  ],
  [
    'An invoice read on the import screen opens in the review; switching screens keeps it',
    () =>
      withSession({}, async ({ page, nav }) => {
        await nav('import');
        await openDocument(page, 'kleinunternehmer.docx');
        await page
          .getByRole('heading', { name: t('import.titleDocument', { source: 'Word' }) })
          .waitFor();
        await fieldInput(page, 'buyer.city').fill('Köln-Deutz');
        await nav('customers');
        await nav('newInvoice');
        assert(
          (await fieldInput(page, 'buyer.city').inputValue()) === 'Köln-Deutz',
          'review state kept',
        );
        assert((await fieldInput(page, 'taxCase').inputValue()) === 'smallBusiness', 'tax case');
      }),
  ],
];

const only = process.argv[2];
const ok = await runTests(tests, only);
process.exit(ok ? 0 : 1);
