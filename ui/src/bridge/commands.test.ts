import { describe, expect, it } from 'vitest';
import { COMMAND_ARGUMENTS, COMMAND_NAMES } from './commands';

describe('command map', () => {
  // The interface knows exactly the 25 back-end commands, each once, with argument lists.
  it('lists the 25 commands of the back end', () => {
    expect(COMMAND_NAMES).toHaveLength(25);
    expect(new Set(COMMAND_NAMES).size).toBe(25);
    expect(Object.keys(COMMAND_ARGUMENTS).sort()).toEqual([...COMMAND_NAMES].sort());
    for (const name of COMMAND_NAMES) expect(name).toMatch(/^[a-z]+(_[a-z]+)*$/);
    expect(COMMAND_ARGUMENTS.mail_compose).toEqual(['to', 'subject', 'body', 'attachment']);
    expect(COMMAND_ARGUMENTS.customer_save).toEqual(['id', 'json']);
  });
});
