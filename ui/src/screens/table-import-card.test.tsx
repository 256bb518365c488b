// @vitest-environment jsdom
import { FluentProvider } from '@fluentui/react-components';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { quittelTheme } from '../shell/theme';
import { translate } from '../texts/translate';
import { TableImportCard } from './table-import-card';

globalThis.ResizeObserver ??= class {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
};

afterEach(() => {
  cleanup();
  delete globalThis.__QUITTEL_SHELL__;
});

describe('TableImportCard', () => {
  // A refused save names the reason in words (the catalogue text of the code), not the code.
  it('shows a failed save with the text of its code', async () => {
    globalThis.__QUITTEL_SHELL__ = {
      invoke: async (command) => {
        if (command === 'customer_save') throw 'customer-limit';
        return null;
      },
    };
    await act(async () => {
      render(
        <FluentProvider theme={quittelTheme}>
          <TableImportCard kind="customer" customers={[]} articles={[]} onReload={async () => {}} />
        </FluentProvider>,
      );
    });
    const bytes = new TextEncoder().encode('Firma;PLZ;Ort\nBäckerei Korn;04103;Leipzig\n');
    const file = new File([bytes], 'kunden.csv', { type: 'text/csv' });
    // jsdom's files cannot be read as bytes; the card only needs that one method.
    Object.defineProperty(file, 'arrayBuffer', { value: async () => bytes.buffer });
    const input = screen.getByLabelText(translate('import.customers.pick'), {
      selector: 'input',
    });
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } });
    });
    const apply = await screen.findByRole('button', {
      name: translate('import.table.apply', { count: 1 }),
    });
    await act(async () => {
      fireEvent.click(apply);
    });
    await screen.findByText(
      translate('import.table.saveFailed', { reason: translate('flow.error.customer-limit') }),
    );
    expect(screen.queryByText(/customer-limit/)).toBeNull();
  });
});
