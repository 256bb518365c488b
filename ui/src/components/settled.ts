import { useEffect, useState } from 'react';

/**
 * The value once it has stayed the same for `delay` milliseconds; until then the value it
 * settled at before (at first the initial one). A live region fed with it announces the result
 * of a burst of changes once, not every intermediate step of it.
 */
export function useSettledValue<T>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}
