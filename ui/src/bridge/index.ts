// The interface bridge: the only code that touches the shell's command channel.
export { inShell, windowLabel } from './channel';
export { bridge, invoke_command, on, windowControls } from './bridge';
export type { Bridge, EventHandler, StopListening } from './bridge';
export { errorKind, errorText, isCommandError, UNSUPPORTED_ERROR } from './commandError';
export type { CommandError, ErrorKind } from './commandError';
export { ERROR_PATTERNS, ERROR_TEXTS, translateError } from './errorTexts';
export { readFileArg } from './files';
export type * from './types';
