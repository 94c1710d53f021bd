// The desktop shell injects window.brivonShell before the page's own script
// runs. Everything that needs the shell asks for it at the moment of the
// call, so the same script also runs in a plain browser.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface BrivonShell {
  readonly label: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(label: string, event: string, payload?: unknown): Promise<unknown>;
  readonly window: {
    close(): Promise<unknown>;
    startDragging(): Promise<unknown>;
    isVisible(): Promise<boolean>;
    setTheme(theme: string | null): Promise<unknown>;
  };
  fetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response>;
  openUrl(address: string): Promise<unknown>;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    brivonShell?: BrivonShell;
  }
}

export function shell(): BrivonShell | undefined {
  return typeof window === 'undefined' ? undefined : window.brivonShell;
}

export function inShell(): boolean {
  return shell() !== undefined;
}

// The label of the window this page is drawn in: "main", "chooser", or
// empty outside the shell.
export function windowLabel(): string {
  return shell()?.label ?? '';
}

export const OUTSIDE_SHELL_TEXT = 'Open Brivon from the menu bar or tray.';
