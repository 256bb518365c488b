// End-to-end test of learned templates in Chromium against `quittel --browser`: set up a
// template from a sample Word invoice in the settings, open a second invoice of the same layout
// and see it read with the template, then rename and delete the template.
// Usage: npm run e2e:templates [-- name-filter]; QUITTEL_EXE overrides the executable path.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, deflateRawSync, inflateRawSync } from 'node:zlib';
import {
  assert,
  call,
  fieldInput,
  runTests,
  screenshot,
  statusOf,
  t,
  uiDir,
  withSession,
} from './harness.mjs';

const fixtures = join(uiDir, '..', 'tests', 'recognition', 'fixtures', 'invoices');
const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

// ---- A second invoice of the same layout ------------------------------------------------

/** The entries of a ZIP file (no ZIP64, no encryption): name → uncompressed bytes, in order. */
function readZip(bytes) {
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end -= 1;
  assert(end >= 0, 'no end of central directory');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    assert(bytes.readUInt32LE(at) === 0x02014b50, 'bad central directory entry');
    const method = bytes.readUInt16LE(at + 10);
    const compressedSize = bytes.readUInt32LE(at + 20);
    const size = bytes.readUInt32LE(at + 24);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const dataStart = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const raw = bytes.subarray(dataStart, dataStart + compressedSize);
    const data = method === 8 ? inflateRawSync(raw) : Buffer.from(raw);
    assert(data.length === size, `size of ${name}`);
    entries.push({ name, data });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

/** A deflated ZIP file of the entries. */
function writeZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data } of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const packed = deflateRawSync(data);
    const sum = crc32(data);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(0x0800, 6); // UTF-8 names
    header.writeUInt16LE(8, 8);
    header.writeUInt32LE(0x00210000, 10); // 1980-01-01 00:00
    header.writeUInt32LE(sum, 14);
    header.writeUInt32LE(packed.length, 18);
    header.writeUInt32LE(data.length, 22);
    header.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    header.copy(central, 8, 6, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(header, nameBytes, packed);
    centrals.push(central, nameBytes);
    offset += header.length + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

/** A copy of a Word document with texts of its body replaced (each must occur exactly once). */
function changedDocx(file, replacements) {
  const entries = readZip(readFileSync(join(fixtures, file)));
  const body = entries.find((entry) => entry.name === 'word/document.xml');
  assert(body, 'no word/document.xml');
  let xml = body.data.toString('utf8');
  for (const [from, to] of replacements) {
    assert(xml.split(from).length === 2, `"${from}" is not in the document exactly once`);
    xml = xml.replace(from, to);
  }
  body.data = Buffer.from(xml, 'utf8');
  return writeZip(entries);
}

// ---- Session -------------------------------------------------------------------------------

const templatesCard = (page) => page.getByRole('region', { name: t('templates.title') });

async function expectValue(page, key, expected) {
  const value = await fieldInput(page, key).inputValue();
  assert(value === expected, `${key}: expected "${expected}", got "${value}"`);
}

/** The names in the template list, in order. */
async function listedNames(page) {
  const rows = templatesCard(page).locator('tbody tr');
  const names = [];
  for (let i = 0; i < (await rows.count()); i += 1) {
    names.push((await rows.nth(i).locator('td').first().innerText()).trim());
  }
  return names;
}

const TEMPLATE = 'Muster Elektro – Tabelle';
const SELLER = {
  'seller.name': 'Muster Elektro GmbH',
  'seller.street': 'Hauptstraße 12',
  'seller.postCode': '10115',
  'seller.city': 'Berlin',
};

/**
 * Settings → template manager → learn a template named `TEMPLATE` from tabelle-word.docx.
 * Checks the seller fields on the way; answers the stored record.
 */
async function learnTemplate({ page, env, nav }, shots = false) {
  await nav('settings');
  const card = templatesCard(page);
  await card.getByText(t('templates.none')).waitFor();
  await card.locator('input[type="file"]').setInputFiles(join(fixtures, 'tabelle-word.docx'));

  // The sample invoice opens in learn mode instead of the card.
  const save = page.getByRole('button', { name: t('review.template.save'), exact: true });
  await save.waitFor({ timeout: 30000 });
  await page.getByText(t('review.intro.learn')).waitFor();
  if (shots) await screenshot(page, 'templates-learn');
  assert((await templatesCard(page).count()) === 0, 'the card gives way to the review');
  assert(
    (await page.getByRole('button', { name: t('review.confirm') }).count()) === 0,
    'no confirm button while learning',
  );
  for (const [key, value] of Object.entries(SELLER)) await expectValue(page, key, value);
  for (const key of Object.keys(SELLER)) {
    assert((await statusOf(page, key)) !== 'missing', `${key} is not missing`);
  }
  assert(
    (await page.getByText(t('review.missing'), { exact: false }).count()) === 0,
    'no seller field is missing',
  );
  // The seller's VAT id becomes a fixed value of the template: make sure it is right.
  const vatId = fieldInput(page, 'seller.vatId');
  if ((await vatId.inputValue()) !== 'DE136695976') await vatId.fill('DE136695976');
  const name = page.getByRole('textbox', { name: t('review.template.name') });
  assert((await name.inputValue()) === 'Muster Elektro GmbH', 'name proposed from the seller');
  await name.fill('   ');
  assert(await save.isDisabled(), 'a blank name cannot be saved');
  await name.fill(TEMPLATE);
  await page.waitForFunction(
    (label) =>
      [...document.querySelectorAll('button')].some((b) => b.textContent === label && !b.disabled),
    t('review.template.save'),
  );
  if (shots) await screenshot(page, 'templates-learn-save');
  await save.click();

  // Back at the card: success bar, the template listed.
  await card.getByText(t('templates.saved', { name: TEMPLATE })).waitFor();
  await card.getByRole('cell', { name: TEMPLATE, exact: true }).waitFor();
  const stored = await call(env, 'template_list');
  assert(stored.ok && stored.value.length === 1, 'one stored template');
  return JSON.parse(stored.value[0]);
}

/** New invoice → a copy of tabelle-word.docx with another number and issue date. */
async function openNextInvoice({ page, nav }, number = 'RE-2025-0102', date = '03.02.2025') {
  await nav('newInvoice');
  const buffer = changedDocx('tabelle-word.docx', [
    ['RE-2025-0101', number],
    ['15.01.2025', date],
  ]);
  await page
    .locator('input[type="file"]')
    .first()
    .setInputFiles({ name: `${number}.docx`, mimeType: DOCX_MIME, buffer });
  await page.getByRole('button', { name: t('review.confirm') }).waitFor({ timeout: 30000 });
  await page.getByText(t('review.template.matched', { name: TEMPLATE })).waitFor();
}

const tests = [
  [
    'Learn a template from a Word invoice, read the next invoice with it, rename and delete it',
    () =>
      withSession({}, async (s) => {
        const { page, env, nav } = s;
        const record = await learnTemplate(s, true);
        const card = templatesCard(page);
        assert(
          JSON.stringify(await listedNames(page)) === JSON.stringify([TEMPLATE]),
          'one template listed',
        );
        const row = card.locator('tbody tr').first();
        assert((await row.locator('td').nth(1).innerText()).trim() === 'Word', 'source Word');
        assert((await row.locator('td').nth(3).innerText()).trim() === '0', 'not used yet');
        await screenshot(page, 'templates-saved');

        // The stored record anchors the number and the dates and fixes the seller.
        assert(record.name === TEMPLATE, 'stored name');
        assert(record.source === 'word', 'stored source');
        for (const field of ['number', 'issueDate', 'deliveryDate']) {
          assert(record.anchors[field], `${field} anchored`);
        }
        assert(record.fixed['seller.name'] === 'Muster Elektro GmbH', 'seller name fixed');
        assert(record.fixed['seller.vatId'] === 'DE136695976', 'VAT id fixed');
        assert(record.fixed['iban'] === 'DE89370400440532013000', 'IBAN fixed');

        // A second learn run of the same layout says it updates the template; going back
        // saves nothing.
        await card.locator('input[type="file"]').setInputFiles(join(fixtures, 'tabelle-word.docx'));
        await page
          .getByText(t('review.template.exists', { name: TEMPLATE }))
          .waitFor({ timeout: 30000 });
        await page.getByRole('button', { name: t('review.template.update') }).waitFor();
        await page.getByRole('button', { name: t('templates.back') }).click();
        await card.getByRole('cell', { name: TEMPLATE, exact: true }).waitFor();
        assert(
          (await card.getByText(t('templates.saved', { name: TEMPLATE })).count()) === 0,
          'no success bar after going back',
        );
        const unchanged = await call(env, 'template_list');
        assert(unchanged.value[0] === JSON.stringify(record), 'going back leaves the template');

        // A second invoice of the same layout is read with the template.
        await openNextInvoice(s);
        await expectValue(page, 'issueDate', '03.02.2025');
        await expectValue(page, 'deliveryDate', '10.01.2025');
        await expectValue(page, 'seller.vatId', 'DE136695976');
        await expectValue(page, 'iban', 'DE89370400440532013000');
        for (const [key, value] of Object.entries(SELLER)) await expectValue(page, key, value);
        for (const key of ['issueDate', 'seller.name', 'seller.vatId', 'iban']) {
          const status = await statusOf(page, key);
          assert(status === 'ok', `${key} is sure with the template (${status})`);
        }
        assert(
          (await page
            .getByRole('checkbox', { name: t('review.template.rememberUpdate') })
            .count()) === 1,
          'offers to remember corrections in the template',
        );
        await screenshot(page, 'templates-matched');

        // Confirming the invoice remembers the corrections in the same template and counts
        // the use.
        await fieldInput(page, 'number').fill('RE-2025-0102');
        await page.getByRole('button', { name: t('review.confirm') }).click();
        await page.getByRole('button', { name: t('flow.create') }).waitFor({ timeout: 30000 });
        const used = await call(env, 'template_list');
        assert(used.ok && used.value.length === 1, 'still one stored template');
        const usedRecord = JSON.parse(used.value[0]);
        assert(usedRecord.id === record.id && usedRecord.name === TEMPLATE, 'same template');
        assert(usedRecord.uses === 1, `uses counted: ${usedRecord.uses}`);
        assert(usedRecord.created === record.created, 'creation time kept');

        // Learned twice from the same layout, the template still matches the next invoice.
        await page.getByRole('button', { name: t('newInvoice.another') }).click();
        await openNextInvoice(s, 'RE-2025-0103', '04.03.2025');
        await expectValue(page, 'issueDate', '04.03.2025');

        // Rename: a blank name keeps the old one, a new name is stored trimmed.
        await nav('settings');
        await card.getByRole('cell', { name: TEMPLATE, exact: true }).waitFor();
        assert(
          (await card.locator('tbody tr').first().locator('td').nth(3).innerText()).trim() === '1',
          'the list shows one use',
        );
        const rename = async (from, to) => {
          await card
            .getByRole('button', { name: `${t('templates.rename')}: ${from}`, exact: true })
            .click();
          await card.getByRole('textbox', { name: t('templates.rename.label') }).fill(to);
          await screenshot(page, 'templates-rename');
          await card.getByRole('button', { name: t('templates.rename.save') }).click();
          await card
            .getByRole('textbox', { name: t('templates.rename.label') })
            .waitFor({ state: 'detached' });
        };
        await rename(TEMPLATE, '   ');
        await card.getByRole('cell', { name: TEMPLATE, exact: true }).waitFor();
        await rename(TEMPLATE, '  Elektro neu  ');
        await card.getByRole('cell', { name: 'Elektro neu', exact: true }).waitFor();
        assert(
          JSON.stringify(await listedNames(page)) === JSON.stringify(['Elektro neu']),
          'renamed in the list',
        );
        const renamed = JSON.parse((await call(env, 'template_list')).value[0]);
        assert(renamed.name === 'Elektro neu', 'renamed in the store');
        assert(renamed.id === record.id, 'same id after renaming');
        assert(renamed.updated > usedRecord.updated, 'update time moves on');
        assert(
          JSON.stringify(renamed.anchors) === JSON.stringify(usedRecord.anchors) &&
            renamed.uses === 1,
          'renaming keeps anchors and uses',
        );
        await screenshot(page, 'templates-renamed');

        // Delete: cancel keeps it, confirming removes it.
        const remove = `${t('templates.delete')}: Elektro neu`;
        await card.getByRole('button', { name: remove, exact: true }).click();
        await card.getByText(t('templates.delete.confirm')).waitFor();
        await card.getByRole('button', { name: t('md.cancel') }).click();
        assert((await listedNames(page)).length === 1, 'cancel keeps the template');
        await card.getByRole('button', { name: remove, exact: true }).click();
        await card.getByRole('button', { name: t('templates.delete.yes') }).click();
        await card.getByText(t('templates.none')).waitFor();
        const after = await call(env, 'template_list');
        assert(after.ok && after.value.length === 0, 'deleted from the store');
      }),
  ],
  // "Rechnung Nr. RE-2025-0101" is one text: the template must give the number alone, not the
  // "Nr." before it (the anchor label has to cover "Rechnung Nr.", not only "Rechnung").
  [
    'The invoice number after "Rechnung Nr." is read with the template from the next invoice',
    () =>
      withSession({}, async (s) => {
        const record = await learnTemplate(s);
        await openNextInvoice(s);
        const number = await fieldInput(s.page, 'number').inputValue();
        assert(
          number === 'RE-2025-0102',
          `number: expected "RE-2025-0102", got "${number}" (anchor ${JSON.stringify(
            record.anchors.number,
          )})`,
        );
        assert((await statusOf(s.page, 'number')) === 'ok', 'number is sure with the template');
      }),
  ],
];

const ok = await runTests(tests, process.argv[2]);
process.exit(ok ? 0 : 1);
