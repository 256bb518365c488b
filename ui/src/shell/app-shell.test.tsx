// @vitest-environment jsdom
import { FluentProvider } from '@fluentui/react-components';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { duplicateIds, labelledByProblems } from '../test-support/a11y';
import { translate } from '../texts/translate';
import { AppShell } from './app-shell';
import { ErrorBoundary } from './error-boundary';
import { quittelTheme } from './theme';

// jsdom has no layout: message bars only need the observer to exist.
globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
};

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete globalThis.__QUITTEL_SHELL__;
  vi.restoreAllMocks();
});

function Thrower(): never {
  throw new Error('Kaputt 42');
}

describe('ErrorBoundary', () => {
  // A view that throws is replaced by the alert panel with the message; the console gets it.
  it('shows the error panel', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Thrower />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain(
      'Quittel konnte diese Ansicht nicht anzeigen',
    );
    expect(screen.getByText('Kaputt 42').tagName).toBe('PRE');
    expect(log).toHaveBeenCalled();
  });
});

const renderShell = () =>
  render(
    <FluentProvider theme={quittelTheme}>
      <AppShell />
    </FluentProvider>,
  );

describe('AppShell', () => {
  // The nine screens are listed in order and the current one is marked for assistive technology.
  it('navigates and marks the current page', async () => {
    await act(async () => {
      renderShell();
    });
    const nav = screen.getByRole('navigation', { name: 'Hauptnavigation' });
    const buttons = nav.querySelectorAll('button');
    expect([...buttons].map((b) => b.textContent)).toEqual([
      'Start',
      'Neue Rechnung',
      'Import',
      'Rechnungen',
      'Kunden',
      'Artikel',
      'Prüfen',
      'Einstellungen',
      'Hilfe',
    ]);
    expect(nav.querySelector('[aria-current="page"]')?.textContent).toBe('Start');
    expect(screen.getAllByText('–')).toHaveLength(2);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Rechnungen' }));
    });
    expect(nav.querySelector('[aria-current="page"]')?.textContent).toBe('Rechnungen');
    expect(
      screen.getByText('Das Rechnungsarchiv ist nur im installierten Programm verfügbar.'),
    ).toBeTruthy();
  });

  // A pending hand-over that fails opens the new-invoice screen with the import error.
  it('opens a failed pending import on the new-invoice screen', async () => {
    globalThis.__QUITTEL_SHELL__ = {
      invoke: (command) => {
        if (command === 'pending_import') return Promise.reject('import-read');
        if (command === 'app_info')
          return Promise.resolve({ appVersion: '2.0.2', mode: 'managed' });
        return Promise.resolve(command.endsWith('_list') ? [] : null);
      },
    };
    await act(async () => {
      renderShell();
    });
    expect(document.querySelector('nav [aria-current="page"]')?.textContent).toBe('Neue Rechnung');
    expect(
      screen.getByText(
        'Die übergebenen Rechnungsdaten konnten nicht gelesen werden (import-read).',
      ),
    ).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    });
    expect(screen.getByText('Von Ihrer IT verwaltet')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Neue Rechnung' }));
    });
    // Switching screens keeps the open document.
    expect(screen.getByText(/import-read/)).toBeTruthy();
  });

  // With a hand-over open in the background, another screen still has one heading that names
  // the content area, and the archive folder card shown twice keeps its ids apart.
  it('keeps ids unique while a document stays open in the background', async () => {
    const payload = {
      schema: 'quittel-import/1',
      source: 'word',
      format: 'xrechnung-cii',
      buyerType: 'company',
      sellerIsSmallBusiness: false,
      invoice: { issueDate: '2025-03-01', seller: { name: 'A' }, buyer: { name: 'B' }, lines: [] },
    };
    const info = {
      path: '/srv/Rechnungen',
      defaultPath: '/srv/Rechnungen',
      isDefault: true,
      fixed: false,
    };
    globalThis.__QUITTEL_SHELL__ = {
      invoke: (command) => {
        if (command === 'pending_import') return Promise.resolve(JSON.stringify(payload));
        if (command === 'archive_dir_info') return Promise.resolve(info);
        if (command === 'invoice_calculate' || command === 'invoice_generate')
          return Promise.reject('not-implemented');
        return Promise.resolve(command.endsWith('_list') ? [] : null);
      },
    };
    await act(async () => {
      renderShell();
    });
    await screen.findByText(translate('archiveDir.titleInline'));
    expect(duplicateIds()).toEqual([]);
    expect(labelledByProblems()).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Einstellungen' }));
    });
    await screen.findByText(translate('archiveDir.title'));
    expect(duplicateIds()).toEqual([]);
    expect(labelledByProblems()).toEqual([]);
    expect(screen.getByRole('main').getAttribute('aria-labelledby')).toBe('section-heading');
    expect(document.getElementById('section-heading')?.textContent).toBe(
      translate('settings.title'),
    );
  });
});
