// @vitest-environment jsdom
import { FluentProvider } from '@fluentui/react-components';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { OfficeInfo } from '../bridge/core-commands';
import { quittelTheme } from '../shell/theme';
import { errorText, translate } from '../texts/translate';
import { OfficeCard, type OfficeOperations } from './office-card';

globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
};

afterEach(() => cleanup());

async function show(operations: OfficeOperations): Promise<void> {
  await act(async () => {
    render(
      <FluentProvider theme={quittelTheme}>
        <OfficeCard operations={operations} />
      </FluentProvider>,
    );
  });
}

const online: OfficeInfo = {
  mode: 'office',
  connected: true,
  server: '127.0.0.1:5432/quittel',
  owner: 'Muster GmbH',
  fromEnvironment: false,
};

describe('OfficeCard', () => {
  // A single workplace joins an office: the connection string goes to the back end trimmed,
  // and the card then shows server, state and owner.
  it('connects a single workplace and shows server, state and owner', async () => {
    const connected: string[] = [];
    await show({
      info: async () => ({ mode: 'single' }),
      connect: async (database) => {
        connected.push(database);
        return online;
      },
      disconnect: async () => ({ mode: 'single' }),
    });
    expect(screen.getByText(translate('office.single'))).toBeTruthy();
    fireEvent.change(screen.getByTestId('office-database'), {
      target: { value: ' service=quittel ' },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: translate('office.connect') }));
    });
    expect(connected).toEqual(['service=quittel']);
    const facts = screen.getByTestId('office-facts').textContent ?? '';
    expect(facts).toContain(translate('office.connected'));
    expect(facts).toContain('127.0.0.1:5432/quittel');
    expect(facts).toContain('Muster GmbH');
  });

  // An unreachable server is shown as such, with the German text of its code and a retry; a
  // refused connection string (a password in it) is reported in words.
  it('shows an unreachable server and a refused connection string in words', async () => {
    await show({
      info: async () => ({ mode: 'office', connected: false, error: 'office-offline' }),
      connect: async () => {
        throw 'office-password';
      },
      disconnect: async () => ({ mode: 'single' }),
    });
    expect(screen.getByText(errorText('office-offline'))).toBeTruthy();
    expect(screen.getByText(translate('office.disconnected'))).toBeTruthy();
    expect(screen.getByRole('button', { name: translate('office.retry') })).toBeTruthy();
    fireEvent.change(screen.getByTestId('office-database'), {
      target: { value: 'postgresql://kasse:geheim@server/quittel' },
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: translate('office.connect') }));
    });
    expect(screen.getByText(errorText('office-password'))).toBeTruthy();
  });
});
