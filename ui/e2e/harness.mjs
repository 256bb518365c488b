// Small end-to-end harness: starts the program's browser mode with temporary data and archive
// folders, drives Debian's Chromium through playwright-core and saves screenshots.
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const uiDir = resolve(here, '..');
export const artifactsDir = join(uiDir, 'e2e-artifacts');
export const exePath = resolve(uiDir, process.env.QUITTEL_EXE ?? '../build/app/quittel');
const runFile = promisify(execFile);

/** The interface's texts, and one filled in like the page does it. */
export const texts = JSON.parse(readFileSync(join(uiDir, 'src/texts/catalogue.json'), 'utf8'));
export const t = (key, values = {}) =>
  (texts[key] ?? key).replace(/\{(\w+)\}/g, (whole, name) =>
    name in values ? String(values[name]) : whole,
  );

export const VIEWPORT = { width: 1280, height: 820 };

/** A fresh temporary folder, removed by `cleanup`. */
export function tempFolder(prefix) {
  return mkdtempSync(join(tmpdir(), `quittel-e2e-${prefix}-`));
}

/** Runs one command headless in a fresh process: { ok, value } or { ok: false, error }. */
export async function call(env, command, args = {}) {
  try {
    const { stdout } = await runFile(exePath, ['call', command, JSON.stringify(args)], {
      env: { ...process.env, ...env },
      maxBuffer: 16 * 1024 * 1024,
    });
    return { ok: true, value: JSON.parse(stdout) };
  } catch (error) {
    if (error.code === 2) return { ok: false, error: String(error.stdout || error.stderr).trim() };
    throw error;
  }
}

/** Starts `quittel --browser [args]` and resolves with the start URL it prints. */
export function startBrowserMode(env, exe = exePath, args = []) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(exe, ['--browser', ...args], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error(`browser mode printed no start URL: ${output}`));
    }, 20000);
    const onData = (chunk) => {
      output += chunk.toString();
      const match = /(http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolvePromise({
          url: match[1],
          stop: () =>
            new Promise((done) => {
              if (child.exitCode !== null) return done();
              child.once('exit', () => done());
              child.kill('SIGTERM');
            }),
        });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`browser mode ended with ${code}: ${output}`));
    });
  });
}

/** Launches Debian's Chromium headless with a fresh profile. */
export async function launchChromium() {
  const profile = tempFolder('profile');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUITTEL_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: VIEWPORT,
    locale: 'de-DE',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Opens the program's start page in a fresh Chromium and waits for the navigation. Console
 * errors and page errors are collected; `nav(screen)` clicks a navigation entry.
 */
export async function openApp(server) {
  const browser = await launchChromium();
  const page = await browser.context.newPage();
  const consoleErrors = [];
  page.on('console', (message) => {
    // The browser asks for a favicon on its own; the program has none to serve.
    if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) {
      consoleErrors.push(message.text());
    }
  });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  // Generous: on a busy machine the first load of the page can take long.
  await page.goto(server.url, { timeout: 90000 });
  await page.getByRole('navigation', { name: t('nav.label') }).waitFor();
  const nav = (screen) =>
    page
      .getByRole('navigation')
      .getByRole('button', { name: t(`nav.${screen}`), exact: true })
      .click();
  return { browser, page, consoleErrors, nav };
}

const sharedRulepack = join(uiDir, '..', '..', 'shared', 'rulepack');

/**
 * A running program with temporary data and archive folders and one open page. Options: `env`
 * (more variables), `fixedArchive` (false: the archive folder is not fixed by QUITTEL_ARCHIVE),
 * `exe`, `args` (more program arguments), `beforeStart(env)` (runs before the program starts).
 */
export async function startSession({
  env: extraEnv = {},
  fixedArchive = true,
  exe = exePath,
  args = [],
  beforeStart,
} = {}) {
  const data = tempFolder('data');
  const archive = tempFolder('archive');
  const env = { QUITTEL_DATA: data, ...extraEnv };
  if (!process.env.QUITTEL_RULEPACK && existsSync(join(sharedRulepack, 'manifest.json'))) {
    env.QUITTEL_RULEPACK = sharedRulepack;
  }
  if (fixedArchive) env.QUITTEL_ARCHIVE = archive;
  await beforeStart?.(env);
  const server = await startBrowserMode(env, exe, args);
  const { browser, page, consoleErrors, nav } = await openApp(server);
  return {
    page,
    env,
    data,
    archive,
    consoleErrors,
    nav,
    close: async () => {
      await browser.close();
      await server.stop();
      cleanup(data, archive);
    },
  };
}

/** Runs `body` with a session; the page must not have logged errors. */
export async function withSession(options, body) {
  const s = await startSession(options);
  try {
    await body(s);
    assert(s.consoleErrors.length === 0, `console errors: ${s.consoleErrors.join(' | ')}`);
  } finally {
    await s.close();
  }
}

/** A review field's row (input, status badge, assign button), its input and its status. */
export const fieldRow = (page, key) => page.locator(`[data-field="${key}"]`);
export const fieldInput = (page, key) => fieldRow(page, key).locator('input, select').first();
export const statusOf = (page, key) => fieldRow(page, key).getAttribute('data-status');

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.waitForTimeout(150);
  await page.screenshot({ path: join(artifactsDir, `${name}.png`) });
}

export function cleanup(...folders) {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
}

/** Runs named tests one after another and prints the closing "N passed, N failed" line. */
export async function runTests(tests, only) {
  let passed = 0;
  let failed = 0;
  for (const [name, test] of tests) {
    if (only && !name.includes(only)) continue;
    const started = Date.now();
    try {
      await test();
      passed += 1;
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      console.log(
        `FAIL ${name}\n     ${String(error?.stack ?? error)
          .split('\n')
          .join('\n     ')}`,
      );
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}
