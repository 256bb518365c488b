// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useSettledValue } from './settled';

afterEach(() => {
  vi.useRealTimers();
});

describe('useSettledValue', () => {
  // Changes in quick succession (keystrokes) are skipped; only the value that then stays is
  // taken, after the pause.
  it('takes a value only after it settled', () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ value }) => useSettledValue(value, 1000), {
      initialProps: { value: '119,00 €' },
    });
    expect(result.current).toBe('119,00 €');
    rerender({ value: '238,00 €' });
    act(() => void vi.advanceTimersByTime(500));
    rerender({ value: '2.380,00 €' });
    act(() => void vi.advanceTimersByTime(500));
    expect(result.current).toBe('119,00 €');
    act(() => void vi.advanceTimersByTime(500));
    expect(result.current).toBe('2.380,00 €');
  });
});
