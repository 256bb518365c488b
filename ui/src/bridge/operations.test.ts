// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { loadMasterData } from '../records/records';
import { inDesktopShell, invokeCommand } from './shell';
import {
  appInfo,
  invoiceList,
  recordDelete,
  recordList,
  recordSave,
  sellerGet,
  sellerSave,
  templateList,
  templateSave,
} from './operations';

afterEach(() => {
  localStorage.clear();
  delete globalThis.__QUITTEL_SHELL__;
});

describe('browser-storage fallback', () => {
  // Outside the shell master data and templates live under the documented storage keys.
  it('stores records under the fallback keys', async () => {
    expect(inDesktopShell()).toBe(false);
    await recordSave('customer', 'k-1', '{"id":"k-1","name":"A"}');
    await recordSave('article', 'a-1', '{"id":"a-1","name":"B"}');
    await sellerSave('{"name":"S"}');
    await templateSave('v-1', '{}');
    expect(JSON.parse(localStorage.getItem('quittel.customer') ?? '')).toEqual({
      'k-1': '{"id":"k-1","name":"A"}',
    });
    expect(localStorage.getItem('quittel.seller')).toBe('{"name":"S"}');
    expect(await templateList()).toEqual(['{}']);
    expect(await sellerGet()).toBe('{"name":"S"}');
    await recordDelete('customer', 'k-1');
    expect(await recordList('customer')).toEqual([]);
    const data = await loadMasterData();
    expect(data).toMatchObject({ loaded: true, seller: { name: 'S' }, customers: [] });
    expect(data.articles.map((a) => a.name)).toEqual(['B']);
  });

  // Unreadable storage counts as empty; guarded commands yield nothing, others reject.
  it('treats bad content as empty and guards commands', async () => {
    localStorage.setItem('quittel.article', '[1,2');
    expect(await recordList('article')).toEqual([]);
    expect(await appInfo()).toBeUndefined();
    expect(await invoiceList()).toEqual([]);
    await expect(invokeCommand('archive_verify', {})).rejects.toBe('not-available');
  });
});

describe('desktop shell', () => {
  // Inside the shell every operation goes through invoke with the exact argument keys.
  it('invokes commands by name', async () => {
    const calls: [string, object][] = [];
    globalThis.__QUITTEL_SHELL__ = {
      invoke: (command, args) => {
        calls.push([command, args]);
        if (command === 'customer_save') return Promise.reject('customer-limit');
        return Promise.resolve(command === 'customer_list' ? ['{"id":"k","name":"N"}'] : null);
      },
    };
    expect(inDesktopShell()).toBe(true);
    await expect(recordSave('customer', 'k', '{}')).rejects.toBe('customer-limit');
    expect(await recordList('customer')).toEqual(['{"id":"k","name":"N"}']);
    await recordDelete('article', 'a');
    expect(await sellerGet()).toBeUndefined();
    expect(calls).toEqual([
      ['customer_save', { id: 'k', json: '{}' }],
      ['customer_list', {}],
      ['article_delete', { id: 'a' }],
      ['seller_get', {}],
    ]);
  });
});
