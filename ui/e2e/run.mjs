// End-to-end tests of the interface in Chromium against `quittel --browser`.
// Usage: npm run e2e [-- name-filter]; QUITTEL_EXE overrides the executable path.
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import {
  assert,
  call,
  cleanup,
  exePath,
  launchChromium,
  runTests,
  screenshot,
  t,
  tempFolder,
  uiDir,
  withSession,
} from './harness.mjs';

const SCREENS = [
  'start',
  'newInvoice',
  'import',
  'invoices',
  'customers',
  'articles',
  'check',
  'settings',
  'help',
];

const textbox = (page, label) =>
  page.getByRole('textbox', { name: new RegExp(`^${escape(label)}`) });
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const expectText = async (page, text, timeout = 10000) =>
  page.getByText(text, { exact: false }).first().waitFor({ timeout });

async function finalizeInvoice(env, buyer, total) {
  const next = await call(env, 'number_next', { year: '2025' });
  assert(next.ok, `number_next failed: ${next.error}`);
  const number = next.value;
  const xml =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" ' +
    'xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">' +
    `<cbc:ID>${number}</cbc:ID><cbc:IssueDate>2025-03-01</cbc:IssueDate></Invoice>\n`;
  const result = await call(env, 'invoice_finalize', {
    request: {
      number,
      issueDate: '2025-03-01',
      buyer,
      total,
      currency: 'EUR',
      format: 'xrechnung-ubl',
      xml,
    },
  });
  assert(result.ok, `invoice_finalize failed: ${result.error}`);
  return { number, files: result.value.files };
}

async function waitForText(locator, text) {
  for (let i = 0; i < 50; i += 1) {
    if ((await locator.textContent())?.trim() === text) return;
    await new Promise((done) => setTimeout(done, 200));
  }
  throw new Error(`never showed ${text}, but ${await locator.textContent()}`);
}

async function waitForValue(locator, value) {
  for (let i = 0; i < 50; i += 1) {
    if ((await locator.inputValue()) === value) return;
    await new Promise((done) => setTimeout(done, 200));
  }
  throw new Error(`input never showed ${value}`);
}

const tests = [];
const test = (name, body) => tests.push([name, body]);

test('the back end knows every command of the interface map', async () => {
  const source = readFileSync(join(uiDir, 'src/bridge/commands.ts'), 'utf8');
  const list = /COMMAND_NAMES = \[([^\]]*)\]/.exec(source)[1];
  const names = [...list.matchAll(/'([a-z_]+)'/g)].map((m) => m[1]);
  assert(names.length === 25, `25 names in the map, found ${names.length}`);
  const data = tempFolder('data');
  const archive = tempFolder('archive');
  try {
    const env = { QUITTEL_DATA: data, QUITTEL_ARCHIVE: archive };
    const unknown = await call(env, 'no_such_command', {});
    assert(!unknown.ok, 'an unknown command is refused');
    for (const name of names) {
      const result = await call(env, name, {});
      assert(result.ok || result.error !== unknown.error, `${name} is unknown to the back end`);
    }
  } finally {
    cleanup(data, archive);
  }
});

test('start screen shows version, mode and marks the current page', async () => {
  await withSession({}, async ({ page, nav }) => {
    await page.getByTestId('status-version').filter({ hasText: '2.0.2' }).waitFor();
    assert(
      (await page.getByTestId('status-mode').textContent()) === t('start.mode.single'),
      'mode text',
    );
    assert(
      (await page.getByText(t('start.browserMode')).count()) === 0,
      'no browser-mode note in the shell',
    );
    const current = page.locator('nav [aria-current="page"]');
    assert((await current.textContent()) === t('nav.start'), 'start is the current page');
    await screenshot(page, '01-start');
    for (const [index, screen] of SCREENS.entries()) {
      if (screen === 'start') continue;
      await nav(screen);
      assert((await current.textContent()) === t(`nav.${screen}`), `current page ${screen}`);
      await page.waitForTimeout(300);
      await screenshot(page, `${String(index + 1).padStart(2, '0')}-${screen}`);
    }
    // Keyboard: a tile on the start screen opens its screen with Enter.
    await nav('start');
    await page.getByRole('button', { name: t('start.action.check') }).focus();
    await page.keyboard.press('Enter');
    assert((await current.textContent()) === t('nav.check'), 'tile opened the check screen');
  });
});

test('help page shows program and rule pack versions', async () => {
  await withSession({}, async ({ page, nav, env }) => {
    await nav('help');
    await page.getByTestId('help-version').filter({ hasText: '2.0.2' }).waitFor();
    const manifest = await call(env, 'rulepack_manifest');
    if (manifest.ok) {
      const parsed = JSON.parse(manifest.value);
      const formats = parsed.formats
        .map((f) => `${f.id === 'xrechnung' ? 'XRechnung' : 'ZUGFeRD'} ${f.version}`)
        .join(', ');
      await page
        .getByTestId('help-rules')
        .filter({ hasText: `${parsed.version} (${formats})` })
        .waitFor();
    } else {
      await page.getByTestId('help-rules').filter({ hasText: '–' }).waitFor();
    }
    await page.getByRole('button', { name: t('help.q.1') }).click();
    await page.getByRole('button', { name: t('help.q.3') }).click();
    for (const line of t('help.a.1').split('\n').concat(t('help.a.3').split('\n'))) {
      await page.getByText(line, { exact: true }).waitFor();
    }
    await screenshot(page, '28-help-open');
  });
});

test('seller with a bad IBAN shows the message at the field, fixed it saves', async () => {
  await withSession({}, async ({ page, nav, env }) => {
    await nav('settings');
    await textbox(page, t('md.seller.name')).fill('Muster GmbH');
    await textbox(page, t('md.street')).fill('Hauptstraße 1');
    await textbox(page, t('md.postCode')).fill('63450');
    await textbox(page, t('md.city')).fill('Hanau');
    await textbox(page, t('md.vatId')).fill('de 123 456 789');
    await textbox(page, t('md.iban')).fill('DE89 3704 0044 0532 0130 01');
    await textbox(page, t('md.bic')).fill('COBADEFF');
    assert((await page.getByText(t('md.iban.invalid')).count()) === 0, 'no message before saving');
    await page
      .getByRole('button', { name: t('md.save'), exact: true })
      .first()
      .click();
    await expectText(page, t('md.iban.invalid'));
    await expectText(page, t('md.fixErrors'));
    const iban = textbox(page, t('md.iban'));
    assert((await iban.getAttribute('aria-invalid')) === 'true', 'IBAN input marked invalid');
    await screenshot(page, '20-seller-bad-iban');
    assert((await call(env, 'seller_get')).value === null, 'nothing stored after a refused save');
    await iban.fill('DE89 3704 0044 0532 0130 00');
    await page
      .getByRole('button', { name: t('md.save'), exact: true })
      .first()
      .click();
    await expectText(page, t('md.saved'));
    const stored = JSON.parse((await call(env, 'seller_get')).value);
    assert(
      stored.name === 'Muster GmbH' && stored.iban === 'DE89 3704 0044 0532 0130 00',
      'seller stored',
    );
    assert(stored.country === 'DE' && stored.smallBusiness === false, 'country and flag stored');
    await page.reload();
    await nav('settings');
    await waitForValue(textbox(page, t('md.seller.name')), 'Muster GmbH');
  });
});

test('customers: add, search, edit and delete', async () => {
  await withSession({}, async ({ page, nav, env }) => {
    await nav('customers');
    await expectText(page, t('md.customer.none'));
    const add = async (name, city, type) => {
      await page.getByRole('button', { name: t('md.customer.add') }).click();
      await textbox(page, t('md.customer.name')).fill(name);
      await textbox(page, t('md.city')).fill(city);
      if (type)
        await page.getByRole('combobox', { name: t('md.customer.type') }).selectOption(type);
      await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    };
    await add('Müller GmbH', 'Frankfurt');
    await expectText(page, t('md.saved'));
    // An authority without Leitweg-ID is refused at the field.
    await add('Stadt Hanau', 'Hanau', 'authority');
    await expectText(page, t('md.customer.leitwegId.required'));
    await textbox(page, t('md.customer.leitwegId')).fill('04011000-12345-03');
    await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    await page.getByRole('cell', { name: 'Stadt Hanau', exact: true }).waitFor();
    await screenshot(page, '21-customers-list');
    const search = page.getByRole('searchbox', { name: t('md.search') });
    await search.fill('frankf');
    await page
      .getByRole('cell', { name: 'Stadt Hanau', exact: true })
      .waitFor({ state: 'detached' });
    assert(
      (await page.getByRole('cell', { name: 'Müller GmbH', exact: true }).count()) === 1,
      'search keeps Müller',
    );
    await search.fill('nichts davon');
    await expectText(page, t('md.noMatch'));
    await search.fill('');
    await page.getByRole('button', { name: `${t('md.edit')}: Müller GmbH` }).click();
    await textbox(page, t('md.city')).fill('Offenbach');
    await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    await page.getByRole('cell', { name: 'Offenbach', exact: true }).waitFor();
    await page.getByRole('button', { name: `${t('templates.delete')}: Müller GmbH` }).click();
    await expectText(page, t('md.delete.confirm'));
    await page.getByRole('button', { name: t('templates.delete.yes'), exact: true }).click();
    await page
      .getByRole('cell', { name: 'Müller GmbH', exact: true })
      .waitFor({ state: 'detached' });
    const stored = (await call(env, 'customer_list')).value.map((text) => JSON.parse(text));
    assert(stored.length === 1 && stored[0].name === 'Stadt Hanau', 'one customer left');
    assert(
      stored[0].type === 'authority' && stored[0].leitwegId === '04011000-12345-03',
      'authority stored',
    );
  });
});

test('articles: add with price checks, search, edit and delete', async () => {
  await withSession({}, async ({ page, nav, env }) => {
    await nav('articles');
    await page.getByRole('button', { name: t('md.article.add') }).click();
    await textbox(page, t('md.article.name')).fill('Beratung');
    await textbox(page, t('md.article.unit')).fill('Std');
    await textbox(page, t('md.article.price')).fill('12.5');
    await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    await expectText(page, t('md.number.invalid'));
    await textbox(page, t('md.article.price')).fill('1.234,50');
    await textbox(page, t('md.article.vatRate')).fill('7');
    await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    await page.getByRole('cell', { name: 'Beratung', exact: true }).waitFor();
    await page.getByRole('button', { name: t('md.article.add') }).click();
    await textbox(page, t('md.article.name')).fill('Anfahrt');
    await textbox(page, t('md.article.price')).fill('30,00');
    await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    await page.getByRole('cell', { name: 'Anfahrt', exact: true }).waitFor();
    await page.getByRole('cell', { name: '7 %', exact: true }).waitFor();
    await screenshot(page, '22-articles-list');
    await page.getByRole('searchbox', { name: t('md.search') }).fill('1.234');
    await page.getByRole('cell', { name: 'Anfahrt', exact: true }).waitFor({ state: 'detached' });
    await page.getByRole('searchbox', { name: t('md.search') }).fill('');
    await page.getByRole('button', { name: `${t('md.edit')}: Anfahrt` }).click();
    await textbox(page, t('md.article.price')).fill('35,00');
    await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    await page.getByRole('cell', { name: '35,00', exact: true }).waitFor();
    await page.getByRole('button', { name: `${t('templates.delete')}: Beratung` }).click();
    await page.getByRole('button', { name: t('templates.delete.yes'), exact: true }).click();
    await page.getByRole('cell', { name: 'Beratung', exact: true }).waitFor({ state: 'detached' });
    const stored = (await call(env, 'article_list')).value.map((text) => JSON.parse(text));
    assert(
      stored.length === 1 && stored[0].price === '35,00' && stored[0].vatRate === '19',
      'article stored',
    );
  });
});

test('customer CSV with German headers and a BOM: preview and stored rows', async () => {
  await withSession({}, async ({ page, nav, env }) => {
    const stored = {
      id: 'k-stored-1',
      name: 'MUELLER GMBH',
      number: '',
      type: 'company',
      city: 'Alt',
    };
    assert(
      (await call(env, 'customer_save', { id: stored.id, json: JSON.stringify(stored) })).ok,
      'seed',
    );
    await page.reload();
    await nav('import');
    const csv =
      '\uFEFFFirma;Kundennummer;Straße;PLZ;Ort;Kundenart;USt-IdNr.\r\n' +
      'Müller GmbH;;Bahnhofstr. 2;60311;Frankfurt;Unternehmen;de 123 456 789\r\n' +
      '"Schmidt; Söhne KG";K-200;Ringweg 5;63450;Hanau;;\r\n' +
      'Verein Z;;;;;Verein;\r\n';
    await page
      .locator('input[type="file"]')
      .and(page.getByLabel(t('import.customers.pick')))
      .setInputFiles({
        name: 'kunden.csv',
        mimeType: 'text/csv',
        buffer: Buffer.from(csv, 'utf8'),
      });
    const preview = page.getByTestId('customer-preview');
    await preview.waitFor();
    await expectText(page, t('import.table.new', { count: 1 }));
    await expectText(page, t('import.table.update', { count: 1 }));
    await expectText(page, 'Verein Z: unbekannte Kundenart „Verein“');
    await preview.getByRole('cell', { name: 'Schmidt; Söhne KG', exact: true }).waitFor();
    await screenshot(page, '23-import-preview');
    await page.getByRole('button', { name: t('import.table.apply', { count: 2 }) }).click();
    await expectText(page, t('import.table.done', { fresh: 1, updated: 1 }));
    const list = (await call(env, 'customer_list')).value.map((text) => JSON.parse(text));
    const byName = Object.fromEntries(list.map((c) => [c.name, c]));
    assert(list.length === 2, `two customers stored, got ${list.length}`);
    assert(
      byName['Müller GmbH']?.id === 'k-stored-1' && byName['Müller GmbH'].city === 'Frankfurt',
      'update',
    );
    assert(byName['Müller GmbH'].vatId === 'DE123456789', 'VAT id normalised');
    assert(byName['Schmidt; Söhne KG']?.number === 'K-200', 'new customer');
    await nav('customers');
    await page.getByRole('cell', { name: 'Schmidt; Söhne KG', exact: true }).waitFor();
  });
});

test('archive: verify empty and filled archive, detect a changed file, export the list', async () => {
  await withSession({}, async ({ page, nav, env, archive }) => {
    await nav('invoices');
    await expectText(page, t('archive.none'));
    assert(
      await page.getByRole('button', { name: t('archive.export') }).isDisabled(),
      'export disabled',
    );
    await page.getByRole('button', { name: t('archive.verify') }).click();
    await expectText(page, t('archive.verify.ok', { count: 0 }));
    const first = await finalizeInvoice(env, 'Müller GmbH', '1190.00');
    const second = await finalizeInvoice(env, 'Stadt Hanau', '119.5');
    await nav('start');
    await nav('invoices');
    await page.getByRole('cell', { name: second.number, exact: true }).waitFor();
    await page.getByRole('cell', { name: /^1\.190,00\s€$/ }).waitFor();
    await page.getByRole('cell', { name: '01.03.2025', exact: true }).first().waitFor();
    await page.getByRole('searchbox', { name: t('archive.search') }).fill('1190,00');
    await page
      .getByRole('cell', { name: second.number, exact: true })
      .waitFor({ state: 'detached' });
    await page.getByRole('searchbox', { name: t('archive.search') }).fill('');
    await page.getByRole('button', { name: t('archive.verify') }).click();
    await expectText(page, t('archive.verify.ok', { count: 2 }));
    await screenshot(page, '24-archive-verified');
    const file = first.files[0];
    assert(file.startsWith(archive), 'archive file inside the temporary archive');
    chmodSync(file, 0o644);
    writeFileSync(file, `${readFileSync(file, 'utf8')}<!-- x -->`);
    await page.getByRole('button', { name: t('archive.verify') }).click();
    await expectText(page, t('archive.verify.bad', { count: 1 }));
    await expectText(page, `${t('archive.problem.changed', { number: first.number })} (`);
    await screenshot(page, '25-archive-tampered');
    await page.getByRole('button', { name: t('archive.export') }).click();
    const exported = t('archive.exported', { path: '' });
    await expectText(page, exported);
    const message = await page.getByText(exported).first().textContent();
    const path = message.slice(message.indexOf(exported) + exported.length).trim();
    assert(existsSync(path) && dirname(path) === join(archive, 'Export'), `export file ${path}`);
    const csv = readFileSync(path, 'utf8');
    assert(csv.includes(first.number) && csv.includes(second.number), 'export lists both invoices');
  });
});

test('archive folder: switch to a new folder and back to the default', async () => {
  const home = tempFolder('home');
  const bin = tempFolder('bin');
  const target = join(tempFolder('target'), 'Rechnungen-neu');
  const pickFile = join(bin, 'pick.txt');
  // The folder dialog is a separate program beside the executable; a stand-in answers it here.
  copyFileSync(exePath, join(bin, 'quittel'));
  chmodSync(join(bin, 'quittel'), 0o755);
  writeFileSync(
    join(bin, 'quittel-folder-picker'),
    `#!/bin/sh\nprintf '%s' "$(cat '${pickFile}')"\n`,
  );
  chmodSync(join(bin, 'quittel-folder-picker'), 0o755);
  mkdirSync(join(home, '.config'), { recursive: true });
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
  };
  try {
    await withSession({ env, fixedArchive: false, exe: join(bin, 'quittel') }, async (s) => {
      const { page, nav } = s;
      const first = await finalizeInvoiceWith(join(bin, 'quittel'), s.env);
      await nav('settings');
      const path = page.getByTestId('archive-dir-path');
      await path.waitFor();
      const defaultPath = (await path.textContent()).trim();
      await expectText(page, t('archiveDir.isDefault'));
      // Cancelling the dialog shows nothing and leaves the folder as it was.
      writeFileSync(pickFile, '');
      await page.getByRole('button', { name: t('archiveDir.change') }).click();
      await expectText(page, t('archiveDir.confirm').slice(0, 60));
      await page.getByRole('button', { name: t('archiveDir.pick') }).click();
      await page.getByRole('button', { name: t('archiveDir.change') }).waitFor();
      assert((await path.textContent()).trim() === defaultPath, 'unchanged after cancel');
      writeFileSync(pickFile, target);
      await page.getByRole('button', { name: t('archiveDir.change') }).click();
      await screenshot(page, '26-archive-folder-confirm');
      await page.getByRole('button', { name: t('archiveDir.pick') }).click();
      await expectText(page, t('archiveDir.done', { path: target, copied: 1, skipped: 0 }));
      await waitForText(path, target);
      assert(existsSync(join(target, first.files[0].slice(defaultPath.length + 1))), 'file copied');
      await screenshot(page, '27-archive-folder-moved');
      await page.getByRole('button', { name: t('archiveDir.reset') }).click();
      await expectText(page, t('archiveDir.done', { path: defaultPath, copied: 0, skipped: 1 }));
      await waitForText(path, defaultPath);
      await expectText(page, t('archiveDir.isDefault'));
      // Moving into the current folder is refused with its own text.
      writeFileSync(pickFile, join(defaultPath, 'innen'));
      await page.getByRole('button', { name: t('archiveDir.change') }).click();
      await page.getByRole('button', { name: t('archiveDir.pick') }).click();
      await expectText(page, t('flow.error.archive-nested'));
    });
  } finally {
    cleanup(home, bin, dirname(target));
  }
});

async function finalizeInvoiceWith(exe, env) {
  const { execFileSync } = await import('node:child_process');
  const run = (command, args) =>
    JSON.parse(
      execFileSync(exe, ['call', command, JSON.stringify(args)], {
        env: { ...process.env, ...env },
      }),
    );
  const number = run('number_next', { year: '2025' });
  const xml = `<Invoice><cbc:ID>${number}</cbc:ID><cbc:IssueDate>2025-03-01</cbc:IssueDate></Invoice>`;
  return run('invoice_finalize', {
    request: {
      number,
      issueDate: '2025-03-01',
      buyer: 'A',
      total: '1.00',
      currency: 'EUR',
      format: 'xrechnung-ubl',
      xml,
    },
  });
}

test('browser fallback keeps master data in browser storage', async () => {
  // Served without the shell's bridge: the page runs in its storage fallback.
  const { createServer } = await import('node:http');
  const dist = join(uiDir, 'dist');
  assert(existsSync(join(dist, 'index.html')), 'ui/dist is built');
  const types = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.svg': 'image/svg+xml',
  };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = join(dist, url.pathname === '/' ? 'index.html' : url.pathname);
    if (!file.startsWith(dist) || !existsSync(file) || !readdirSync(dirname(file)).length) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': types[file.slice(file.lastIndexOf('.'))] ?? 'application/octet-stream',
    });
    res.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await expectText(page, t('start.browserMode'));
    assert((await page.getByTestId('status-version').textContent()) === '–', 'version dash');
    await screenshot(page, '30-browser-fallback-start');
    await page
      .getByRole('navigation')
      .getByRole('button', { name: t('nav.customers') })
      .click();
    await page.getByRole('button', { name: t('md.customer.add') }).click();
    await textbox(page, t('md.customer.name')).fill('Lokal AG');
    await page.getByRole('button', { name: t('md.save'), exact: true }).click();
    await page.getByRole('cell', { name: 'Lokal AG', exact: true }).waitFor();
    await page.reload();
    await page
      .getByRole('navigation')
      .getByRole('button', { name: t('nav.customers') })
      .click();
    await page.getByRole('cell', { name: 'Lokal AG', exact: true }).waitFor();
    const stored = await page.evaluate(() => localStorage.getItem('quittel.customer'));
    assert(stored.includes('Lokal AG'), 'stored under quittel.customer');
    await page
      .getByRole('navigation')
      .getByRole('button', { name: t('nav.invoices') })
      .click();
    await expectText(page, t('archive.browserMode'));
    // Reading an invoice and checking a file need the program: the page says so in words.
    const sample = join(
      uiDir,
      '..',
      'tests',
      'recognition',
      'fixtures',
      'invoices',
      'tabelle-word.docx',
    );
    await page
      .getByRole('navigation')
      .getByRole('button', { name: t('nav.newInvoice') })
      .click();
    await page.locator('input[type="file"]').first().setInputFiles(sample);
    await expectText(page, t('flow.error.not-available'));
    await page
      .getByRole('navigation')
      .getByRole('button', { name: t('nav.check') })
      .click();
    await page
      .locator('input[type="file"]')
      .first()
      .setInputFiles(sample.replace(/\.docx$/, '.pdf'));
    await expectText(page, t('check.failed', { reason: t('flow.error.not-available') }));
    assert((await page.getByText('not-available').count()) === 0, 'no raw code shown');
  } finally {
    await browser.close();
    server.close();
  }
});

const only = process.argv[2];
const needsExe = tests.filter(([name]) => !name.startsWith('browser fallback'));
if (!existsSync(exePath)) {
  console.log(`quittel executable not found at ${exePath}; only the browser fallback test runs`);
  tests.splice(0, tests.length, ...tests.filter((entry) => !needsExe.includes(entry)));
}
const ok = await runTests(tests, only);
process.exit(ok ? 0 : 1);
