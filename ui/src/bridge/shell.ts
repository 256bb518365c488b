import type { CommandArgs, CommandName, CommandResult } from './commands';

/** What the desktop shell (or the browser mode) installs on the global object via bridge.js. */
export interface QuittelShell {
  invoke(command: string, args: object): Promise<unknown>;
}

declare global {
  var __QUITTEL_SHELL__: QuittelShell | undefined;
}

/** True when the shell's marker is present; evaluated on every call. */
export function inDesktopShell(): boolean {
  return typeof globalThis.__QUITTEL_SHELL__ === 'object' && globalThis.__QUITTEL_SHELL__ !== null;
}

/** Code with which calls reject when no shell is present. */
export const NOT_AVAILABLE = 'not-available';

/**
 * Invokes a back-end command by name. Resolves with its JSON result; rejects with the
 * command's error value (an error code text, or the shell's "invalid args ..." text).
 */
export function invokeCommand<C extends CommandName>(
  name: C,
  args: CommandArgs<C>,
): Promise<CommandResult<C>> {
  const shell = globalThis.__QUITTEL_SHELL__;
  if (!shell || typeof shell.invoke !== 'function') {
    return Promise.reject(NOT_AVAILABLE);
  }
  try {
    return shell.invoke(name, args) as Promise<CommandResult<C>>;
  } catch (error) {
    return Promise.reject(error);
  }
}
